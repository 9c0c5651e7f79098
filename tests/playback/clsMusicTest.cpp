// SPDX-License-Identifier: GPL-3.0-or-later
// The player over a fake graph; the player over real GStreamer is tested with the platform.
#include "fakes/FakeMedia.h"
#include "playback/clsMusic.h"

#include <gtest/gtest.h>

namespace tallowick {
namespace {

// Callers compare State with fixed numbers, which differ from the order of the graph's states.
TEST(PlayerStateTest, GraphStatesReadAsThePlayersNumbers) {
  test::FakeMediaService service;
  clsMusic player(service);
  EXPECT_EQ(player.State(), kPlayerStopped) << "no file";
  player.SetFileName(QStringLiteral("a.wav"));
  const struct {
    const char *what;
    std::optional<GraphState> graph;
    int player;
  } cases[] = {
      {"stopped", GraphState::Stopped, 0},
      {"paused", GraphState::Paused, 2},
      {"running", GraphState::Running, 1},
      {"query failed", std::nullopt, 0},
  };
  for (const auto &c : cases) {
    service.current->state = c.graph;
    EXPECT_EQ(player.State(), c.player) << c.what;
  }
}

}  // namespace
}  // namespace tallowick
