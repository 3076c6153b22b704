// What the PNG check (graphics/PngCheck) adds to opening a picture: libpng
// reads the whole stream once with a silent error handler before Qt's reader
// decodes it, so the check's time beside Qt's own decode of the same bytes is
// the cost. A picture of 4000 x 3000, photograph-like (gradients under noise,
// which compresses little) or drawing-like (flat areas, which compresses to
// almost nothing).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

#include "graphics/ImageFiles.h"
#include "graphics/PngCheck.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

QByteArray EncodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage Photograph()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8; // -8 to 7
            const auto channel = [noise](int v) { return qBound(0, v + noise, 255); };
            row[x] = qRgb(channel(x * 255 / kWidth), channel(y * 255 / kHeight), channel((x + y) % 256));
        }
    }
    return image;
}

QImage Drawing()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3));
    for (int i = 0; i < 40; ++i) painter.drawEllipse(QPoint(kWidth / 2, kHeight / 2), 50 * i, 40 * i);
    painter.fillRect(100, 100, 800, 600, QColor(200, 30, 30));
    return image;
}

const QByteArray& Picture(int kind)
{
    static const QByteArray pictures[] = {EncodePng(Photograph()), EncodePng(Drawing())};
    return pictures[kind];
}

void Describe(benchmark::State& state, const QByteArray& bytes)
{
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
}

// The bytes as a device to read, as LoadImageFromGlobal has them.
void OpenOn(QBuffer& buffer, const QByteArray& bytes)
{
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
}

// Qt's reader alone, set up as the program's Decode sets it.
void BM_QtDecode(benchmark::State& state)
{
    const QByteArray& bytes = Picture(int(state.range(0)));
    for (auto _ : state) {
        QBuffer buffer;
        OpenOn(buffer, bytes);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(QVGraphics::kDecodeLimitMegabytes);
        reader.setAutoTransform(false);
        QImage image;
        if (!reader.read(&image)) state.SkipWithError("Qt's reader refused the picture");
        benchmark::DoNotOptimize(image.constBits());
    }
    Describe(state, bytes);
}
BENCHMARK(BM_QtDecode)->ArgName("picture")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The check alone.
void BM_PngCheck(benchmark::State& state)
{
    const QByteArray& bytes = Picture(int(state.range(0)));
    for (auto _ : state) {
        QBuffer buffer;
        OpenOn(buffer, bytes);
        if (!QVGraphics::PngReadsWhole(buffer)) state.SkipWithError("the check refused the picture");
    }
    Describe(state, bytes);
}
BENCHMARK(BM_PngCheck)->ArgName("picture")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The program's whole road from the bytes: the check, Qt's decode and the
// 32-bit copy.
void BM_LoadImageFromGlobal(benchmark::State& state)
{
    const QByteArray& bytes = Picture(int(state.range(0)));
    for (auto _ : state) {
        const QImage image = QVGraphics::LoadImageFromGlobal(bytes);
        if (image.isNull()) state.SkipWithError("the picture was not loaded");
        benchmark::DoNotOptimize(image.constBits());
    }
    Describe(state, bytes);
}
BENCHMARK(BM_LoadImageFromGlobal)->ArgName("picture")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
