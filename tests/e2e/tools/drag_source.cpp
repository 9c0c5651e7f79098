// SPDX-License-Identifier: GPL-3.0-or-later
// A drag source as a file manager is one: a window that, when pressed, drags the text/uri-list given on the
// command line byte for byte (percent-encoded names that are not UTF-8 included). Prints how the drop went and
// stays until it is ended, as the data are read after the drop.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <cstdio>

namespace {

class Source : public QLabel {
 public:
  explicit Source(QByteArray uriList) : QLabel(QStringLiteral("drag me")), uriList_(std::move(uriList)) {
    setWindowTitle(QStringLiteral("Tallowick drag source"));
    setAlignment(Qt::AlignCenter);
    resize(160, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent *event) override {
    if (event->button() != Qt::LeftButton) return;
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("text/uri-list"), uriList_);
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    const Qt::DropAction done = drag->exec(Qt::CopyAction);
    std::printf("drop %s\n", done == Qt::CopyAction ? "accepted" : "refused");
    std::fflush(stdout);
    // exec returns once the drop is sent, before the target has asked for the data: the selection must outlive
    // it, so the caller ends this process when it has seen the drop's effect.
  }

 private:
  QByteArray uriList_;
};

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URI...\n", argv[0]);
    return 2;
  }
  QByteArray uriList;
  for (int i = 1; i < argc; ++i) uriList += QByteArray(argv[i]) + "\r\n";
  Source source(uriList);
  source.move(0, 0);
  source.show();
  return app.exec();
}
