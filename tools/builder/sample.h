#pragma once
// The sample archive: every built picture set, drawn to be recognised.
#include "tools/builder/archive_builder.h"

namespace orvalis::builder {

void build_sample(ArchiveBuilder& archive);

}  // namespace orvalis::builder
