// Keyboard for tile views: the arrow keys move the focus between the tiles' buttons (across
// the views given, in order), Enter and Return press the focused one, Escape calls `onEscape`.
#pragma once

#include <functional>
#include <vector>

namespace tallyro {

class TileView;

// Call after the views' tiles were built; `button` is the name of the button in each tile.
void EnableTileKeys(const std::vector<TileView*>& views, const char* button,
                    std::function<void()> onEscape = {});

} // namespace tallyro
