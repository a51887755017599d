#pragma once
// A player's shader job manager as others reach it: made by the first
// ShaderJob start, ended with the player's asynchronous objects.

namespace qz {
class Player;
namespace shaders {
class ShaderJobManager;
}

/// The player's manager; null before the first start and after shut-down.
shaders::ShaderJobManager* playerShaderJobs(Player& player);

}  // namespace qz
