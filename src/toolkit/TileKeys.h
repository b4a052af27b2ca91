// Keyboard for tile views: the arrow keys move the focus between the tiles' buttons (across
// the views given, in order), Enter and Return press the focused one.
#pragma once

#include <vector>

namespace tallyro {

class TileView;

// Call after the views' tiles were built; `button` is the name of the button in each tile.
void EnableTileKeys(const std::vector<TileView*>& views, const char* button);

} // namespace tallyro
