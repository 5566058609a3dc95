#pragma once
// The one form of the temporary names this tool gives a file it is writing,
// for every file it writes (pictures, pages, manifests, inject's NEW):
//
//   .NAME.PID-RANDOM.part      beside NAME, in NAME's folder
//
// PID is the process that made it, in decimal (at most 9 digits). RANDOM is
// 16 lowercase hexadecimal digits: 8 drawn from the system's random source,
// so that two files of one name and process never meet, then 8 that check
// the rest of the name (see temp_name.cpp), so that a name of this form that
// this tool did not make, a user's own ".thesis.odt.99999999-0123456789abcdef.part"
// say, is not taken for one of ours.
#include <string>

namespace orvalis::io {

// A fresh temporary name for the file `path` will be: in path's folder.
std::string temp_name_beside(const std::string& path);

// Whether file_name (no folder) is a temporary name this tool made: the form
// above, check digits included. pid: the process that made it.
bool parse_temp_name(const std::string& file_name, long& pid);

// NAME of a temporary name, or of any path: the last part of path, and for
// a temporary name the name it stands for.
std::string name_of(const std::string& path);

// The folder that holds the file path names: "." for a bare name.
std::string folder_of(const std::string& path);

}  // namespace orvalis::io
