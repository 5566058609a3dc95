/*
 * Fills one archive by passing the same builder to each sample set in turn. The calls do not
 * follow entry order: portraits go to 603 and items to 646 before the soldiers start at 402.
 */
#include "tools/builder/sample.h"

#include "tools/builder/battle_blocks.h"
#include "tools/builder/event_blocks.h"
#include "tools/builder/field_blocks.h"
#include "tools/builder/item_blocks.h"
#include "tools/builder/portrait_blocks.h"
#include "tools/builder/sprite_blocks.h"
#include "tools/builder/title_blocks.h"

namespace orvalis::builder {

void build_sample(ArchiveBuilder& archive) {
  add_sample_portraits(archive);
  add_sample_items(archive);
  add_sample_soldiers(archive);
  add_sample_generals(archive);
  add_sample_events(archive);
  add_sample_battle(archive);
  add_sample_titles(archive);  // after the portraits, whose palette its GMOVER_3 shares
  add_sample_field(archive);
}

}  // namespace orvalis::builder
