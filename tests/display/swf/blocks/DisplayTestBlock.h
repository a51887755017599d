#pragma once
// What the display tests' content block (swf/blocks) lets a test see.

namespace qz::test {

/// Runs of the block's entry script.
int& displayTestBlockEntryRuns();

}  // namespace qz::test
