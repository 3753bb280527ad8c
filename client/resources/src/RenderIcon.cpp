// Renders one SVG file, at its own size, at the square size given, or at a
// multiple of its own size ("@2x", for screens of twice the pixel density),
// into an image file with transparency; the output's extension picks the
// format.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s input.svg output.png [size | @Nx]\n", argv[0]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: not a valid SVG file\n", argv[1]);
        return 1;
    }
    const QString output = QString::fromLocal8Bit(argv[2]);
    const bool multiple = argc == 4 && argv[3][0] == '@';
    const int size = argc == 4 ? std::atoi(argv[3] + (multiple ? 1 : 0)) : 0;
    if (argc == 4 && size <= 0) {
        std::fprintf(stderr, "%s: not a size\n", argv[3]);
        return 2;
    }
    const QSize pixels = multiple ? renderer.defaultSize() * size : size ? QSize(size, size) : renderer.defaultSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter);
    painter.end();
    if (!image.save(output)) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
