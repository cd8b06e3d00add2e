#pragma once
// What a run of "Convert layouts" into a destination folder will do with
// each layout, told before it starts by the batch's own planning rules: an
// output that exists already is skipped (unless replaced); one that is a
// link, has a link on its way, is one of the sources or has the name of an
// earlier output fails. Nothing is made or written: only looked at.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch/layout_sources.hpp"
#include "batch/planning.hpp"

namespace qbd::ui {

// The layouts of `rows`, in that order, with their outputs placed below
// `folder`, as a run into it takes them.
std::vector<GatheredLayout> LayoutsInto(const std::vector<GatheredLayout>& layouts,
                                        const std::vector<std::size_t>& rows, const std::filesystem::path& folder);

// For each of `layouts` (as LayoutsInto gives them), the rule that refuses
// it before its turn, or nothing; only the layouts whose `convertible` flag
// is set (legacy layouts) meet the rules on outputs, as in a run. `replace`
// is "Replace existing files". Stops when `stop` says so, with the rest
// unrefused.
std::vector<std::optional<Refusal>> PlanPreview(std::vector<GatheredLayout> layouts,
                                                const std::vector<bool>& convertible, bool replace,
                                                const StopRequest& stop);

}  // namespace qbd::ui
