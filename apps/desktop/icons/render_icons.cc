// Renders the mark's SVG into the square PNG icons of the program at build time.
// Usage: vova_render_icons SOURCE.svg FILE=SIZE...
// Each FILE becomes a SIZE-pixel square PNG, 32-bit RGBA, transparent outside the mark.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: vova_render_icons SOURCE.svg FILE=SIZE...\n", stderr);
    return 2;
  }
  // Rendering needs no display: the offscreen platform keeps the tool runnable anywhere.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    const qsizetype equals = arg.lastIndexOf('=');
    bool number = false;
    const int size = equals > 0 ? arg.mid(equals + 1).toInt(&number) : 0;
    if (!number || size < 1 || size > 1024) {
      std::fprintf(stderr, "bad size %s\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    const QString out = arg.left(equals);
    if (!image.save(out, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
      return 1;
    }
  }
  return 0;
}
