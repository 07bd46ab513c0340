#include "VCL_MetaTag.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Font.h"
#include "Graphics.h"

namespace {

constexpr int Screen_Dpi = 96;

int round_even(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// The per-mille fields come from the file as they stand. Held to ten times the target, every position and
// size below stays far inside an int, whatever the block says.
constexpr int32_t Max_Per_Mille = 10000;

double per_mille(int extent, int32_t value)
{
    return static_cast<double>(extent) * std::clamp(value, -Max_Per_Mille, Max_Per_Mille) / 1000.0;
}

} // namespace

bool Meta_Read(const String& FileName, TMeta_Block& Block)
{
    Block = TMeta_Block{};
    std::FILE* f = std::fopen(FileName.c_str(), "rb");
    if (!f)
        return false;
    bool ok = false;
    char magic[Meta_Magic_Size];
    TMeta_Block read{};
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size >= static_cast<long>(Meta_Trailer_Size) &&
            std::fseek(f, size - static_cast<long>(Meta_Magic_Size), SEEK_SET) == 0 &&
            std::fread(magic, 1, Meta_Magic_Size, f) == Meta_Magic_Size &&
            std::memcmp(magic, Meta_Magic, Meta_Magic_Size) == 0 &&
            std::fseek(f, size - static_cast<long>(Meta_Trailer_Size), SEEK_SET) == 0 &&
            std::fread(&read, 1, sizeof read, f) == sizeof read)
            ok = true;
    }
    std::fclose(f);
    if (ok)
        std::memcpy(&Block, &read, sizeof Block);
    return ok;
}

bool Meta_Default(TMeta_Block& Block)
{
    Block = TMeta_Block{};
    Block.Count = 1;
    for (TMeta_Caption& c : Block.Captions) {
        c.FontName.Set("Arial");
        c.Size = 40;
        c.Color = 0xFFFFFF;
        c.Style = fsBold;
    }
    return true;
}

void Meta_Draw(TCanvas* Canvas, const TRect& R, TMeta_Block& Block)
{
    if (!Canvas)
        return;
    const int count = std::clamp<int32_t>(Block.Count, 0, Meta_Caption_Count);
    if (count == 0)
        return;
    QPainter* p = Canvas->Painter();
    p->save();
    const int w = std::abs(R.Right - R.Left), h = std::abs(R.Bottom - R.Top);
    p->setClipRect(QRect(QPoint(std::min(R.Left, R.Right), std::min(R.Top, R.Bottom)), QSize(w, h)));
    for (int i = 0; i < count; ++i) {
        TMeta_Caption& c = Block.Captions[i];
        // A negative font size is a character height in points at the screen's resolution.
        const int points = std::abs(round_even(per_mille(h, c.Size)));
        TFont f;
        f.Name = c.FontName.Get();
        f.Height = -std::max(1, round_even(points * Screen_Dpi / 72.0));
        f.Style = c.Style & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
        f.Color = static_cast<TColor>(c.Color) & 0xFFFFFF;
        const QFont qf = f.QtFont();
        const QFontMetrics fm(qf);
        p->setFont(qf);
        p->setPen(f.QtColor());
        const int line_h = fm.boundingRect(QStringLiteral("Ay")).height();
        const int x = round_even(per_mille(w, c.X) + R.Left), y = round_even(per_mille(h, c.Y) + R.Top);
        int widest = 0, last = 0;
        for (int j = 0; j < Meta_Line_Count; ++j) {
            const QString line = QString::fromStdString(c.Lines[j].Get());
            p->drawText(x, y + line_h * j + fm.ascent(), line);
            widest = std::max(widest, fm.horizontalAdvance(line));
            if (!line.trimmed().isEmpty())
                last = j;
        }
        // The caption sits unaligned in the packed block: the rectangle is copied in, not assigned.
        const TRect used = Rect(x, y, x + widest, y + line_h * (last + 1));
        std::memcpy(reinterpret_cast<char*>(&c) + offsetof(TMeta_Caption, Used), &used, sizeof used);
    }
    p->restore();
    Canvas->Release();
}
