#include "tools/builder/sample.h"

#include "tools/builder/portrait_blocks.h"

namespace orvalis::builder {

void build_sample(ArchiveBuilder& archive) {
  add_sample_portraits(archive);
}

}  // namespace orvalis::builder
