// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the sound server is, as far as the output cares: whether it is known to be away, and a watch on the folders
// its socket appears in, so an output waiting for it is back the moment it returns rather than at the next retry.
#include <QByteArray>
#include <QList>
#include <functional>
#include <thread>

namespace tallowick::media {

// True when the output's sound server is known to speak the PulseAudio protocol (PipeWire's included) and its
// socket refuses a connection: the server is away, and opening an output is not worth trying until it accepts one.
// A single non-blocking connect. False when it accepts, when the socket is not there at all (a server that starts
// on demand, or one that is set up elsewhere), or when no such server is known: the output itself is then tried.
bool SoundServerAway();
// The folders that hold those sockets: a server that comes back shows there first.
QList<QByteArray> SoundServerFolders();

// Calls changed, on a thread of its own, whenever something appears in one of the sound server's folders (or in the
// folder above one that is not there yet). It sleeps in the kernel meanwhile: nothing wakes while nothing changes.
class SoundServerWatch {
 public:
  explicit SoundServerWatch(std::function<void()> changed);
  ~SoundServerWatch();
  SoundServerWatch(const SoundServerWatch &) = delete;
  SoundServerWatch &operator=(const SoundServerWatch &) = delete;

 private:
  void Run();
  void AddWatches();

  std::function<void()> changed_;
  int inotify_ = -1;
  int stop_ = -1;  // an eventfd that ends the thread
  std::thread thread_;
};

}  // namespace tallowick::media
