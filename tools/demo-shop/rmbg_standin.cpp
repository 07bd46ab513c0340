// The demo shop's stand-in for the background-removal tool, so that the editor's background removal can be
// tried end to end without the real model: it speaks the tool's command line and log, and makes the pixels
// connected to the picture's border that are close to the border's colour transparent.
//   rmbg <size> <input> <output.png>
// The log "rmbg.log" in the current folder (the tool's own) passes the words the program follows: start,
// model, load, save, and stop at the end (error on a failure).
#include <QCoreApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void log_line(const char* text)
{
    if (FILE* f = std::fopen("rmbg.log", "a")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}

int fail(const char* why)
{
    log_line(why);
    log_line("error");
    return 1;
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <=
           60;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    log_line("start");
    if (argc != 4 || std::atoi(argv[1]) <= 0)
        return fail("usage: rmbg <size> <input> <output.png>");
    log_line("model ready (stand-in: border colour flood)");
    QImage img(QString::fromLocal8Bit(argv[2]));
    if (img.isNull())
        return fail("cannot read the input picture");
    log_line("load image done");
    img = img.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    const QRgb key = img.pixel(0, 0);
    // Flood from every border pixel of the key colour; what it reaches becomes transparent.
    std::vector<uint8_t> seen(size_t(w) * size_t(h), 0);
    std::vector<int> stack;
    auto push = [&](int x, int y) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        if (!seen[i] && near(img.pixel(x, y), key)) {
            seen[i] = 1;
            stack.push_back(int(i));
        }
    };
    for (int x = 0; x < w; ++x) {
        push(x, 0);
        push(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        push(0, y);
        push(w - 1, y);
    }
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % w, y = i / w;
        img.setPixel(x, y, qRgba(qRed(key), qGreen(key), qBlue(key), 0));
        if (x > 0)
            push(x - 1, y);
        if (x + 1 < w)
            push(x + 1, y);
        if (y > 0)
            push(x, y - 1);
        if (y + 1 < h)
            push(x, y + 1);
    }
    log_line("save image");
    if (!img.save(QString::fromLocal8Bit(argv[3]), "PNG"))
        return fail("cannot write the output picture");
    log_line("stop");
    return 0;
}
