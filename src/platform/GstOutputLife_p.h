// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound output's life under one graph, beside the idle release and sharing its release and take-up. A sound
// server that restarts, or is not there yet when the user starts, must not leave the player silent for good:
//
//   playing --the output fails, or only the silent fallback answers--> lost: released where the sound was cut
//   lost --the graph is to run--> waiting: tries once a second to take the output up again, not at all while the
//                                          graph is paused or stopped
//   waiting --an output answers and the file is taken up where it was cut--> playing
//
// While lost or waiting the graph reports what it reported before, like a pause the captions do not show: it
// neither advances nor spins.
#include <QFileSystemWatcher>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace tallowick::gstimpl {

// True when the output's sound server is known to speak the PulseAudio protocol (PipeWire's included) and its
// socket refuses a connection: the server is away, and nothing more is worth trying until it accepts one. A single
// non-blocking connect, so a wait costs one wake-up a second. False when it accepts, or when no such server is
// known (sound straight to a device, or a server over the network): the output itself is then tried.
bool SoundServerAway();
// The folders that hold those sockets: a server that comes back shows there first.
QStringList SoundServerFolders();

class OutputLife {
 public:
  enum class State { Playing, Lost, Waiting };

  // takeUp tries once to take the output up again where the graph stood, and says whether it did. Besides every
  // retry, a change in one of the folders watched (where the sound server's socket appears) tries at once.
  OutputLife(std::chrono::milliseconds retry, std::function<bool()> takeUp, QStringList watched = {});

  State Now() const { return state_; }
  bool IsLost() const { return state_ != State::Playing; }
  // The output failed or reaches no one, and the graph has let it go; wanted: the graph is to run.
  void Lost(bool wanted);
  // The graph is to run (true), or stands still (false): only a graph that is to run waits for an output.
  void Wanted(bool wanted);
  // The output was taken up again.
  void Back();
  // Whether a wake-up is due: for tests.
  bool Waking() const { return retry_.isActive(); }

 private:
  void Try();

  void Watch(bool on);

  State state_ = State::Playing;
  QTimer retry_;
  std::function<bool()> takeUp_;
  QStringList folders_;
  std::unique_ptr<QFileSystemWatcher> watcher_;
};

}  // namespace tallowick::gstimpl
