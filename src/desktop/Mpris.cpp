// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Mpris.h"

#include "platform/LocalPath.h"
#include "playback/PlaybackSession.h"
#include "playback/Transport.h"
#include "playback/clsMusic.h"
#include "playlist/Playlist.h"

#include <unistd.h>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace tallowick {

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

}  // namespace

Mpris::Mpris(PlaybackSession &session, QObject *parent) : QObject(parent), session_(session) {
  new MprisRootAdaptor(this);
  new MprisPlayerAdaptor(this);

  // Queued: a caption changes in the middle of a handler, and the list selection before the file opens.
  const auto refreshLater = [this] { QMetaObject::invokeMethod(this, &Mpris::Refresh, Qt::QueuedConnection); };
  Transport &transport = session_.Commands();
  connect(&transport, &Transport::StateChanged, this, refreshLater);
  // The length is known once the file is open, which may change neither the state nor the selection.
  connect(&transport, &Transport::FileOpened, this, refreshLater);
  Playlist &list = session_.List();
  connect(&list, &Playlist::SelectionChanged, this, refreshLater);
  connect(&list, &QAbstractItemModel::dataChanged, this, refreshLater);
  connect(&list, &QAbstractItemModel::modelReset, this, refreshLater);
  connect(&session_.Sound(), &SoundSettings::LevelCaptionChanged, this, refreshLater);

  announced_ = PlayerSnapshot();
}

Mpris::~Mpris() {
  if (registered_) connection_.unregisterObject(kMprisObjectPath);
}

QString Mpris::Register(QDBusConnection connection) {
  if (!connection.isConnected()) return {};
  QString name = kMprisServicePrefix;
  if (!connection.registerService(name)) {
    name = kMprisServicePrefix + QStringLiteral(".instance") + QString::number(::getpid());
    if (!connection.registerService(name)) return {};
  }
  if (!connection.registerObject(kMprisObjectPath, this, QDBusConnection::ExportAdaptors)) {
    connection.unregisterService(name);
    return {};
  }
  connection_ = connection;
  registered_ = true;
  return name;
}

// ---- commands ----------------------------------------------------------------------------------------------

void Mpris::Post(void (Mpris::*command)()) { QMetaObject::invokeMethod(this, command, Qt::QueuedConnection); }

template <class Body>
void Mpris::Run(Body &&body) {
  session_.Gate().Run(std::forward<Body>(body));
}

void Mpris::PlayPause() {
  Transport &transport = session_.Commands();
  Run([&] { transport.State() == PlaybackState::Stopped ? transport.StartOrStop() : transport.PauseOrResume(); });
}

void Mpris::Play() {
  Transport &transport = session_.Commands();
  Run([&] {
    if (transport.State() == PlaybackState::Paused)
      transport.PauseOrResume();
    else if (transport.State() == PlaybackState::Stopped)
      transport.StartOrStop();
  });
}

void Mpris::Pause() {
  Transport &transport = session_.Commands();
  // Without a file started the command would only answer "Please start playing first.".
  Run([&] {
    if (transport.IsPlaying() && transport.State() == PlaybackState::Playing) transport.PauseOrResume();
  });
}

void Mpris::Stop() {
  Transport &transport = session_.Commands();
  Run([&] {
    if (transport.StopOffered()) transport.StartOrStop();
  });
}

void Mpris::Next() {
  Run([this] { session_.Commands().Next(); });
}

void Mpris::Previous() {
  Run([this] { session_.Commands().Previous(); });
}

void Mpris::Raise() { emit RaiseRequested(); }

void Mpris::Quit() { emit QuitRequested(); }

// ---- properties ---------------------------------------------------------------------------------------------

QString Mpris::PlaybackStatus() const {
  switch (session_.Commands().State()) {
    case PlaybackState::Playing:
      return QStringLiteral("Playing");
    case PlaybackState::Paused:
      return QStringLiteral("Paused");
    case PlaybackState::Stopped:
      break;
  }
  return QStringLiteral("Stopped");
}

QVariantMap Mpris::Metadata() const {
  const Playlist &list = session_.List();
  const int position = list.SelectedPosition();
  if (position < 1 || position > list.Count())
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
  const QString path = list.TextAt(position);
  QVariantMap map;
  map.insert(
      QStringLiteral("mpris:trackid"),
      QVariant::fromValue(QDBusObjectPath(QStringLiteral("/io/github/merrowfen/Tallowick/Track/%1").arg(position))));
  map.insert(QStringLiteral("xesam:url"), QString::fromLatin1(UrlFromPath(path)));
  map.insert(QStringLiteral("xesam:title"), DisplayPath(QFileInfo(path).fileName()));
  if (const clsMusic &player = session_.Player(); player.FileName() == path) {
    const double seconds = player.duration();
    if (seconds > 0 && std::isfinite(seconds))
      map.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(std::llround(seconds * 1e6)));
  }
  return map;
}

double Mpris::Volume() const {
  return double(session_.Sound().Level() - kSlider1Range.minimum) /
         double(kSlider1Range.maximum - kSlider1Range.minimum);
}

void Mpris::SetVolume(double volume) {
  if (std::isnan(volume)) return;
  volume = std::clamp(volume, 0.0, 1.0);
  // Asked of whoever shows the level, so it moves as if the user had moved it: saved and applied.
  session_.Sound().RequestLevel(
      kSlider1Range.minimum + static_cast<int>(std::lround(volume * (kSlider1Range.maximum - kSlider1Range.minimum))));
}

qlonglong Mpris::Position() const {
  const clsMusic &player = session_.Player();
  if (player.FileName().isEmpty()) return 0;
  const double seconds = player.Position();
  return seconds > 0 && std::isfinite(seconds) ? static_cast<qlonglong>(std::llround(seconds * 1e6)) : 0;
}

QVariantMap Mpris::PlayerSnapshot() const {
  return {{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
          {QStringLiteral("Metadata"), Metadata()},
          {QStringLiteral("Volume"), Volume()}};
}

void Mpris::Refresh() {
  const QVariantMap now = PlayerSnapshot();
  QVariantMap changed;
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (announced_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  if (changed.isEmpty()) return;
  announced_ = now;
  emit PlayerPropertiesChanged(changed);
  if (!registered_) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(kMprisObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  connection_.send(signal);
}

// ---- adaptors -----------------------------------------------------------------------------------------------

MprisRootAdaptor::MprisRootAdaptor(Mpris *parent) : QDBusAbstractAdaptor(parent), mpris_(*parent) {}

void MprisRootAdaptor::Raise() { mpris_.Post(&Mpris::Raise); }

void MprisRootAdaptor::Quit() { mpris_.Post(&Mpris::Quit); }

MprisPlayerAdaptor::MprisPlayerAdaptor(Mpris *parent) : QDBusAbstractAdaptor(parent), mpris_(*parent) {}

QString MprisPlayerAdaptor::PlaybackStatus() const { return mpris_.PlaybackStatus(); }
QVariantMap MprisPlayerAdaptor::Metadata() const { return mpris_.Metadata(); }
double MprisPlayerAdaptor::Volume() const { return mpris_.Volume(); }
void MprisPlayerAdaptor::SetVolume(double volume) { mpris_.SetVolume(volume); }
qlonglong MprisPlayerAdaptor::Position() const { return mpris_.Position(); }

void MprisPlayerAdaptor::Next() { mpris_.Post(&Mpris::Next); }
void MprisPlayerAdaptor::Previous() { mpris_.Post(&Mpris::Previous); }
void MprisPlayerAdaptor::Pause() { mpris_.Post(&Mpris::Pause); }
void MprisPlayerAdaptor::PlayPause() { mpris_.Post(&Mpris::PlayPause); }
void MprisPlayerAdaptor::Stop() { mpris_.Post(&Mpris::Stop); }
void MprisPlayerAdaptor::Play() { mpris_.Post(&Mpris::Play); }

// The player cannot seek (CanSeek is false), so these are accepted and ignored, as MPRIS asks.
void MprisPlayerAdaptor::Seek(qlonglong) {}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString &, const QDBusMessage &message) {
  message.setDelayedReply(true);
  mpris_.Connection().send(
      message.createErrorReply(QDBusError::NotSupported, QStringLiteral("Tallowick opens no addresses")));
}

}  // namespace tallowick
