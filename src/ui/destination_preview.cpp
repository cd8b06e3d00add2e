/*
 * Places chosen layouts in a destination folder and asks the batch planner about them: LayoutsInto
 * copies the rows with their new outputs, and PlanPreview turns such copies into batch items and
 * answers by index.
 */
#include "ui/destination_preview.hpp"

#include <utility>

#include "formats/utf8.hpp"

namespace qbd::ui {

std::vector<GatheredLayout> LayoutsInto(const std::vector<GatheredLayout>& layouts,
                                        const std::vector<std::size_t>& rows, const std::filesystem::path& folder) {
  std::vector<GatheredLayout> into;
  into.reserve(rows.size());
  for (const std::size_t row : rows) {
    into.push_back(layouts[row]);
    // A folder inside the output is kept: "a/b.qbd" into "/out" gives "/out/a/b.qbd". An absolute
    // output would replace `folder`.
    into.back().output = Utf8FromPath(folder / PathFromUtf8(into.back().output));
  }
  return into;
}

std::vector<std::optional<Refusal>> PlanPreview(std::vector<GatheredLayout> layouts,
                                                const std::vector<bool>& convertible, bool replace,
                                                const StopRequest& stop) {
  const std::vector<BatchItem> items = BatchItems(std::move(layouts));
  std::vector<std::optional<Refusal>> refusals(items.size());
  // The advice does not matter here: the window words the skip itself.
  Planner planner(items, replace, std::string());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (stop && stop()) break;
    // Refused when gathered: the list says so already.
    if (items[i].decided) continue;
    refusals[i] = planner.SourceRefusal(items[i].report);
    // The source rule goes first and wins. A row beyond the end of `convertible` counts as not
    // convertible.
    if (!refusals[i] && i < convertible.size() && convertible[i]) refusals[i] = planner.OutputRefusal(items[i], i);
  }
  return refusals;
}

}  // namespace qbd::ui
