#include "tools/builder/sample.h"

#include "tools/builder/item_blocks.h"
#include "tools/builder/portrait_blocks.h"

namespace orvalis::builder {

void build_sample(ArchiveBuilder& archive) {
  add_sample_portraits(archive);
  add_sample_items(archive);
}

}  // namespace orvalis::builder
