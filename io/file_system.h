#pragma once
// What kind of file system a file lies on, where that changes the best way
// to write it: asked once, here.
namespace orvalis::io {

enum class FileSystem {
  kOther,
  kExt,    // ext2, ext3 and ext4 alike: no block shared between files
  kTmpfs,  // pages in memory
};

// The file system of the open file fd: kOther where the system cannot say.
FileSystem file_system_of(int fd);

}  // namespace orvalis::io
