// Panel backgrounds: the patch panel (sequencer, filter bank, effects, oscillators, mixer,
// amplifiers, LFO 2, bottom row, keyboard panel, rack rails), the chorus and phaser sections,
// the rack modules and their titles. Section frames, labels and the coloured jack rings follow
// the control positions of the editor's panels.
#include "resources/artwork/artwork.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tw::artwork {

namespace {

using resources::BitmapSpec;
using K = SignalKind;
constexpr double kPi = 3.14159265358979323846;

// Where the editor's child panels sit in the patch panel.
constexpr int kSeqX = 14, kSeqY = 9;
// These origins are used twice: as the offsets of the Areas that draw each panel, and in
// patchPanel for the grooves and corner screws between the panels. A change here moves both
// together.
constexpr int kDesignX = 3, kDesignY = 332;
constexpr int kKeysX = 0, kKeysY = 1013;

// Drawing in the coordinates of one child panel.
struct Area {
    // The context is borrowed and its transform is left alone: the helpers add ox and oy
    // themselves, so code that calls cairo directly with an Area must add them too. The origin may
    // be negative, as in effectSection, where panel coordinates are mapped back into a small
    // picture.
    cairo_t* cr;
    int ox, oy;

    // x and y are the top left corner of the jack's square, not its centre. A caption centred on a
    // jack is therefore placed at x plus half the size: a 19 pixel jack at 45 has its caption at
    // 54.5.
    void ring(int x, int y, int size, K kind) const { jackRing(cr, ox + x, oy + y, size, kind); }
    // x is the centre, left edge or right edge of the text depending on align, and y is the middle
    // of its capitals. A maxWidth of 0 means no limit.
    void text(const std::string& s, double x, double y, Align align = Align::Centre,
              double maxWidth = 0, double size = 9) const {
        label(cr, s, ox + x, oy + y, size, palette::kLabel, align, Weight::Regular, maxWidth);
    }
    void bold(const std::string& s, double x, double y, Align align = Align::Centre) const {
        label(cr, s, ox + x, oy + y, 9, palette::kTitle, align, Weight::Bold);
    }
    void frame(int x, int y, int w, int h, const std::string& title) const {
        sectionFrame(cr, ox + x, oy + y, w, h, title);
    }
    // A small arrow from an input to the output beside it.
    void flow(double x, double y) const {
        // The triangle is 5 wide and 6 high around x, y and points right. It goes midway between
        // two jacks: in noiseModule the input ends at 23 and the output begins at 32, so the arrow
        // is at 27.5.
        setColour(cr, palette::kLabel, 0.8);
        cairo_move_to(cr, ox + x - 2.5, oy + y - 3);
        cairo_line_to(cr, ox + x + 2.5, oy + y);
        cairo_line_to(cr, ox + x - 2.5, oy + y + 3);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
};

void groove(cairo_t* cr, int x, int y, int w) {
    setColour(cr, rgb(0, 0, 0), 0.55);
    cairo_rectangle(cr, x, y, w, 1);
    cairo_fill(cr);
    setColour(cr, rgb(255, 255, 255), 0.08);
    cairo_rectangle(cr, x, y + 1, w, 1);
    cairo_fill(cr);
}

// ---- sequencer panel ----------------------------------------------------------------------

// The captions under the four rows of effect knobs (delay, chorus, phaser), in the band between
// one row and the next; the last row's above the send switches.
constexpr double kCaptionY[4] = {115, 165, 215, 268};

void sequencerArt(cairo_t* cr) {
    const Area a{cr, kSeqX, kSeqY};
    a.frame(6, 2, 538, 316, "SEQUENCER");
    a.frame(546, 2, 240, 316, "FILTER BANK");
    a.frame(787, 2, 94, 316, "DELAY");
    a.frame(882, 2, 112, 316, "CHORUS / PHASER");
    for (int c = 0; c < 8; ++c) {
        a.bold(std::to_string(c + 1), 96 + 44 * c, 29.5, Align::Right);
        a.ring(79 + 44 * c, 283, 21, K::Gate);
    }
    for (int r = 0; r < 3; ++r)
        a.ring(451, 54 + 45 * r, 21, K::Gate);
    a.ring(22, 156, 21, K::Gate);
    a.ring(53, 156, 21, K::Gate);
    a.ring(45, 283, 21, K::Gate);
    a.text("GLIDE", 517, 30);
    a.text("RATE", 46, 89);
    // The rows of step values are the sequencer's outputs 1 to 3.
    for (int r = 0; r < 3; ++r)
        a.text(std::to_string(r + 1), 81, 61.5 + 45 * r);
    a.text("SUSTAIN", 47, 275, Align::Centre);
    a.text("NEXT", 10, 297, Align::Left, 34);
    // The delay's knobs in two columns, left and right channel, under each its caption.
    static const char* const kDelay[4][2] = {
        {"RATE L", "RATE R"}, {"FDBK L", "FDBK R"}, {"CROSS L", "CROSS R"}, {"DRY", "WET"}};
    for (int row = 0; row < 4; ++row)
        for (int side = 0; side < 2; ++side)
            a.text(kDelay[row][side], 811 + 44 * side, kCaptionY[row], Align::Centre, 38);
    // Band frequencies beside each band's Q knob, bands in the order of the gain knobs.
    static const char* const kBands[] = {"125", "175", "250", "350", "500", "700",
                                         "1k",  "1k4", "2k",  "2k8", "4k",  "5k6"};
    // Bands run down a column before moving right: i / 3 is the column and i % 3 the row. Index 7,
    // 1k4, lands in column 2, row 1, at x 675 and y 172.5. Reordering the list therefore moves
    // captions away from their knobs.
    for (int i = 0; i < 12; ++i)
        a.text(kBands[i], 587 + 44 * (i / 3), 97.5 + 75 * (i % 3), Align::Right, 13, 8.5);
    a.text("LOW", 561, 160, Align::Centre);
    a.text("HIGH", 768, 160, Align::Centre);
    a.text("LEVEL", 688, 274, Align::Centre);
    a.text("RESET", 731, 274, Align::Centre);
}

// ---- design panel ---------------------------------------------------------------------------

constexpr int kTuneX[9] = {89, 150, 210, 330, 390, 450, 570, 630, 690};
// Index n is the same oscillator in kTuneX, kSyncInX, kFmX and kOutX. The columns are not evenly
// offset: kSyncInX is 1 pixel right of kTuneX for the first oscillator and 3 for the last, so the
// positions are listed and not computed. The nine fall into three groups of three, each to the
// right of its driver column.
constexpr int kSyncInX[9] = {90, 151, 211, 332, 392, 452, 572, 633, 693};
constexpr int kFmX[9] = {91, 152, 212, 333, 393, 453, 573, 634, 694};
constexpr int kOutX[9] = {116, 176, 236, 357, 417, 477, 597, 658, 718};
constexpr int kDriverX[3] = {29, 270, 510};
constexpr int kDriverFmX[3] = {30, 272, 513};
constexpr int kDriverPwmX[3] = {57, 299, 539};

// x is relative to the Area, and pitch * slots is expected to be 480, the fixed width of the well;
// designArt passes 120 * 4 and 60 * 8. The well's height of 237 equals that of the pictures from
// moduleBase, so the two must change together.
void rackRails(cairo_t* cr, const Area& a, int x, int pitch, int slots) {
    // The rack's well and its two rails with a screw at each end of every slot.
    const int left = a.ox + x, top = a.oy + 11;
    setColour(cr, rgb(12, 12, 14));
    cairo_rectangle(cr, left, top, 480, 237);
    cairo_fill(cr);
    // The upper rail ends where the well begins and the lower one starts on the row after it, so
    // neither covers the well. Both reach 4 pixels past it at each side: 4 + 480 + 4 = 488.
    for (int railY : {top - 9, top + 237}) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, railY, 0, railY + 9);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.62, 0.63, 0.65);
        cairo_pattern_add_color_stop_rgb(p, 0.5, 0.45, 0.46, 0.48);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.3, 0.31, 0.33);
        cairo_set_source(cr, p);
        cairo_rectangle(cr, left - 4, railY, 488, 9);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        // Grain goes on before the screws so that their heads stay smooth. Strength 1.5 raises the
        // largest offset from 3.6 to 5.4 units. The rectangle is taken as surface pixels here,
        // without the conversion that fillPanel does.
        addGrain(cairo_get_target(cr), left - 4, railY, 488, 9, 0, 0, 1.5);
        for (int s = 0; s < slots; ++s) {
            const int sx = left + s * pitch;
            screw(cr, sx + 7.5, railY + 4.5, 2.6, 0.4 + s * 0.7);
            screw(cr, sx + pitch - 12.5, railY + 4.5, 2.6, 1.2 + s * 0.5);
        }
    }
}

// A small picture of a waveform (0 sine, 1 triangle, 2 saw, 3 square) in a 9 x 6 box.
void waveIcon(const Area& a, int wave, double x, double y) {
    cairo_t* cr = a.cr;
    const double l = a.ox + x, t = a.oy + y, w = 9, h = 6;
    // Clearing the path matters for the sine: the first cairo_line_to with no current point acts
    // as a move, while a leftover point would be joined to the curve.
    cairo_new_path(cr);
    // y grows downwards, so the sine is subtracted to make its first half rise. The saw shows two
    // ramps in the box, the other shapes one period. A value other than 0 to 2 draws the square.
    switch (wave) {
    case 0:
        for (int i = 0; i <= 18; ++i)
            cairo_line_to(cr, l + w * i / 18.0, t + h / 2 - std::sin(i / 18.0 * 2 * kPi) * h / 2);
        break;
    case 1:
        cairo_move_to(cr, l, t + h / 2);
        cairo_line_to(cr, l + w / 4, t);
        cairo_line_to(cr, l + 3 * w / 4, t + h);
        cairo_line_to(cr, l + w, t + h / 2);
        break;
    case 2:
        cairo_move_to(cr, l, t + h);
        cairo_line_to(cr, l + w / 2, t);
        cairo_line_to(cr, l + w / 2, t + h);
        cairo_line_to(cr, l + w, t);
        break;
    default:
        cairo_move_to(cr, l, t + h);
        cairo_line_to(cr, l, t);
        cairo_line_to(cr, l + w / 2, t);
        cairo_line_to(cr, l + w / 2, t + h);
        cairo_line_to(cr, l + w, t + h);
        cairo_line_to(cr, l + w, t);
        break;
    }
    setColour(cr, palette::kLabel);
    cairo_set_line_width(cr, 1.1);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void oscillatorArt(const Area& a) {
    a.frame(22, 284, 728, 228, "OSCILLATORS");
    for (int x : {266, 506}) {
        setColour(a.cr, palette::kFrame, 0.5);
        cairo_rectangle(a.cr, a.ox + x, a.oy + 296, 1, 206);
        cairo_fill(a.cr);
    }
    for (int g = 0; g < 3; ++g) {
        a.bold("DRIVER " + std::to_string(g + 1), kDriverX[g] + 26, 299);
        a.text("FM", kDriverFmX[g] + 10, 431);
        a.text("PWM", kDriverPwmX[g] + 10, 431);
        for (int k = 0; k < 3; ++k)
            a.ring(kDriverFmX[g], 436 + 21 * k, 20, K::Modulation);
        for (int k = 0; k < 2; ++k)
            a.ring(kDriverPwmX[g], 436 + 21 * k, 20, K::Modulation);
    }
    for (int n = 0; n < 9; ++n) {
        a.bold("OSC " + std::to_string(n + 1), kTuneX[n] + 25, 299);
        // Between the tune knob and the transpose knob's ticks, and between that knob and the
        // sync switch.
        a.text("TUNE", kTuneX[n] + 26, 361);
        // Oscillator columns are 60 or 61 apart within a group, so a caption held to 54 keeps at
        // least 6 pixels from the next one.
        a.text("TRANSPOSE", kTuneX[n] + 26, 406.5, Align::Centre, 54);
        a.ring(kSyncInX[n], 442, 21, K::Gate);
        a.ring(kFmX[n], 464, 20, K::Modulation);
        a.ring(kFmX[n], 485, 20, K::Modulation);
        // Outputs top to bottom: sine, triangle, saw, square.
        for (int w = 0; w < 4; ++w) {
            a.ring(kOutX[n], 422 + 21 * w, 19, K::Audio);
            // w is also the picture number of waveIcon, so the order of jacks and icons must
            // change together. The icon starts 2 pixels right of the 19 pixel jack, and 6.5
            // centres its height of 6 on the jack: (19 - 6) / 2.
            waveIcon(a, w, kOutX[n] + 21, 422 + 21 * w + 6.5);
        }
    }
}

void mixerArt(const Area& a) {
    a.frame(49, 513, 817, 102, "");
    // The turn by -pi / 2 makes the word read upwards. The translation comes first, so the text is
    // centred on the point 36, 563 of the panel; without the restore everything drawn later would
    // be turned and shifted.
    cairo_save(a.cr);
    cairo_translate(a.cr, a.ox + 36, a.oy + 563);
    cairo_rotate(a.cr, -kPi / 2);
    label(a.cr, "MIXER", 0, 0, 10, palette::kTitle, Align::Centre, Weight::Bold);
    cairo_restore(a.cr);
    for (int k = 0; k < 16; ++k) {
        // The channels repeat at a pitch of 50. For k 15, x0 is 750 and the right-hand jack spans
        // 828 to 847, inside the frame's edge at 866. The number is centred at 75.5, the middle of
        // the 19 pixel jack at 66.
        const int x0 = 50 * k;
        a.bold(std::to_string(k + 1), 75.5 + x0, 520);
        a.ring(66 + x0, 528, 19, K::Audio);
        a.ring(54 + x0, 592, 19, K::Modulation);
        a.ring(78 + x0, 592, 19, K::Mixer);
    }
}

void amplifierArt(const Area& a) {
    a.frame(749, 284, 117, 228, "LFO 2");
    a.ring(772, 383, 20, K::Modulation);
    a.ring(751, 442, 20, K::Modulation);
    static const char* const kLfoOuts[] = {"SIN", "TRI", "SAW", "SQR", "S&H"};
    for (int i = 0; i < 5; ++i) {
        a.ring(754 + 22 * i, 486, 19, K::ControlVoltage);
        // 763.5 is the centre of the first jack, 754 + 9.5. With a pitch of 22 and a limit of 21,
        // captions that fit keep a pixel between them.
        a.text(kLfoOuts[i], 763.5 + 22 * i, 479, Align::Centre, 21, 8.5);
    }
    a.text("RATE", 837, 304);
    a.text("SYNC", 782, 357);
    a.text("DELAY", 840, 366);
    a.text("FM", 761, 392, Align::Centre);
    a.text("PWM", 761, 432, Align::Centre);
    a.text("WIDTH", 793, 423);
    a.text("FADE", 840, 423);
    for (int v = 0; v < 2; ++v) {
        // The frame of the second amplifier is 61 pixels to the right, but its controls are 60,
        // 60.5 or 61 over, so the positions below are given as pairs rather than as x + dx.
        const int dx = v == 0 ? 0 : 61;
        a.frame(867 + dx, 284, 61, 331, v == 0 ? "VCA 1" : "VCA 2");
        // Envelope stages in the free corners of their knobs.
        static const char* const kStages[] = {"A", "D", "R", "S"};
        static const int kStageX[2][4] = {{871, 871, 872, 874}, {932, 932, 933, 935}};
        static const int kStageY[4] = {294, 337, 380, 425};
        for (int i = 0; i < 4; ++i)
            a.bold(kStages[i], kStageX[v][i] + 1, kStageY[i] + 4, Align::Left);
        // The slope's time and level knobs share a caption; the pan and level knobs have theirs
        // above the jacks and above the frame's bottom edge.
        a.text("SLOPE", v == 0 ? 895 : 955.5, 490.5);
        a.text("PAN", v == 0 ? 908 : 968, 545.5);
        a.text("LEVEL", v == 0 ? 894 : 954, 609.5);
        a.ring(v == 0 ? 901 : 962, 552, 19, K::Audio);
        a.ring(v == 0 ? 875 : 935, 552, 20, K::Modulation);
        a.ring(v == 0 ? 902 : 962, 498, 19, K::Keyboard);
        a.ring(v == 0 ? 875 : 935, 498, 21, K::Gate);
    }
}

void bottomRowArt(const Area& a) {
    const int top = 627;
    a.frame(28, top, 149, 53, "KEYBOARD");
    a.frame(190, top, 114, 53, "KEY FOLLOW");
    a.frame(325, top, 140, 53, "SEQUENCER");
    a.frame(490, top, 114, 53, "PADS");
    a.frame(606, top, 42, 53, "");
    a.frame(678, top, 126, 53, "AUDIO IN");
    a.frame(880, top, 102, 53, "MAIN OUT");
    struct Out {
        int x;
        const char* name;
        K kind;
    };
    static const Out kOuts[] = {
        {45, "VELO", K::Keyboard}, {91, "AFTER", K::Keyboard}, {137, "WHEEL", K::Keyboard},
        {203, "1", K::Keyboard},   {226, "2", K::Keyboard},    {249, "3", K::Keyboard},
        {272, "4", K::Keyboard},   {338, "1", K::Keyboard},    {361, "2", K::Keyboard},
        {384, "3", K::Keyboard},   {407, "4", K::Keyboard},    {503, "X1", K::Keyboard},
        {526, "Y1", K::Keyboard},  {549, "X2", K::Keyboard},   {572, "Y2", K::Keyboard},
        {692, "L", K::Audio},      {751, "R", K::Audio},       {892, "L", K::Audio},
        {951, "R", K::Audio},
    };
    for (const Out& o : kOuts) {
        a.ring(o.x, 646, 19, o.kind);
        a.text(o.name, o.x + 9.5, 672.5);
    }
    // This jack stays out of the table because it is 20 pixels wide and the loop draws 19; its
    // caption is at 430 + 10.
    a.ring(430, 646, 20, K::Modulation);
    a.text("FM", 440, 672.5);
    a.bold("A 440", 627, 637);
    a.text("ON", 627, 672.5);
}

void designArt(cairo_t* cr) {
    const Area a{cr, kDesignX, kDesignY};
    // The racks touch at x 508, where the first well ends: 28 + 480. The second rack's rails start
    // 4 pixels earlier and cover the end of the first rack's rails, but not its last screw at
    // 495.5. The parts drawn afterwards lie below the racks, from y 284 down.
    rackRails(cr, a, 28, 120, 4);
    rackRails(cr, a, 508, 60, 8);
    oscillatorArt(a);
    mixerArt(a);
    amplifierArt(a);
    bottomRowArt(a);
}

// ---- keyboard panel -------------------------------------------------------------------------

void sliderSlot(cairo_t* cr, double x, double y) {
    recessedWindow(cr, x + 11, y + 5, 4, 47);
    for (int i = 0; i <= 6; ++i) {
        const double ty = std::round(y + 7.5 + i * 7);
        setColour(cr, palette::kLabel, i % 3 == 0 ? 0.7 : 0.35);
        cairo_rectangle(cr, x + 3, ty, i % 3 == 0 ? 5 : 3, 1);
        // Every third tick is long: 0, 3 and 6. On this side the long ones start at 18 and the
        // short ones at 20, so both end at x + 23.
        cairo_rectangle(cr, x + (i % 3 == 0 ? 18 : 20), ty, i % 3 == 0 ? 5 : 3, 1);
        cairo_fill(cr);
    }
}

void keyboardPanelArt(cairo_t* cr) {
    const Area a{cr, kKeysX, kKeysY};
    a.frame(8, 10, 138, 150, "VOICES");
    a.text("OSC BEND", 51, 25, Align::Centre, 42);
    a.text("FLT BEND", 97, 25, Align::Centre, 42);
    a.text("MONO  UNI  POLY", 73, 112);
    a.text("LEGATO", 46.5, 152);
    a.text("RETRIG", 104.5, 152);
    a.frame(8, 168, 190, 115, "PERFORMANCE");
    a.text("GLIDE", 80, 185);
    a.text("PITCH", 126.5, 185);
    a.text("MOD", 163.5, 185);
    a.text("ON", 101, 257, Align::Left);

    a.frame(148, 10, 284, 150, "KEYBOARD FOLLOWERS");
    for (int n = 0; n < 4; ++n) {
        a.bold(std::to_string(n + 1), 152 + 69 * n, 24, Align::Left);
        a.text("BEND", 166.5 + 69 * n, 153);
        a.text("GLIDE", 199 + 69 * n, 153);
    }
    a.frame(438, 10, 130, 150, "AMP ENVELOPES");
    static const char* const kAdsr[] = {"A", "D", "S", "R"};
    for (int i = 0; i < 4; ++i) {
        for (int row = 0; row < 2; ++row)
            sliderSlot(cr, a.ox + 452 + 26 * i, a.oy + 26 + 62 * row);
        // Each caption serves both rows and is centred on the slider slots: 452 + 13 = 465, the
        // middle of the window drawn by sliderSlot.
        a.text(kAdsr[i], 465 + 26 * i, 152);
    }
    a.bold("1", 446, 54);
    a.bold("2", 446, 116);
    a.frame(574, 10, 66, 150, "MASTER");
    a.text("VOLUME", 608, 25);
    a.text("TUNE", 608, 83);
    a.frame(643, 10, 198, 150, "JOYSTICKS");
    for (int p = 0; p < 2; ++p) {
        const int x = 649 + 105 * p;
        a.text("X", x + 4, 23.5);
        a.text("Y", x + 4, 37.5);
        a.text("PAD " + std::to_string(p + 1), x + 42, 142);
    }
    a.frame(843, 10, 166, 100, "CUTOFF");
    for (int f = 0; f < 3; ++f)
        a.text(std::to_string(f + 1), 866 + 44 * f, 100);
    // The maker's plate, where the About zone lies.
    label(cr, "Tarn Weave 2", a.ox + 931, a.oy + 127, 13, palette::kTitle, Align::Centre,
          Weight::Bold);
    label(cr, "MODULAR SYNTHESIZER", a.ox + 931, a.oy + 140, 7.5, palette::kLabel, Align::Centre,
          Weight::Regular);
    // The keyboard's bed.
    setColour(cr, rgb(8, 8, 10));
    cairo_rectangle(cr, a.ox + 203, a.oy + 163, 784, 130);
    cairo_fill(cr);
    setColour(cr, rgb(255, 255, 255), 0.08);
    cairo_rectangle(cr, a.ox + 203, a.oy + 293, 784, 1);
    cairo_fill(cr);
}

void patchPanel(cairo_t* cr) {
    // The opaque fill has to come first, and its grain is in place before any lettering, so the
    // text stays smooth.
    fillPanel(cr, 0, 0, 1016, 1360);
    groove(cr, 0, kDesignY - 1, 1016);
    groove(cr, 0, kKeysY - 1, 1016);
    // Together with the next loop this gives each of the three stacked panels four corner screws:
    // rows 5 and 325, 337 and 1006, 1019 and 1353.
    for (int y : {5, kDesignY + 5, kKeysY + 6}) {
        screw(cr, 7, y, 3, 0.6);
        screw(cr, 1009, y, 3, 2.1);
    }
    for (int y : {kDesignY - 7, kKeysY - 7, 1353}) {
        screw(cr, 7, y, 3, 1.3);
        screw(cr, 1009, y, 3, 0.2);
    }
    sequencerArt(cr);
    designArt(cr);
    keyboardPanelArt(cr);
}

// Captions under the section's two knob columns (centred on x 906 and 950 of the sequencer
// panel). The left column's knobs start before the section does (x 897), so each caption is
// centred on its knob as far as the section's edges and a clear gap between the two allow.
// right may be null (no knob there).
void captionPair(const Area& a, double y, const char* left, const char* right) {
    // kFirst and kLast are 2 pixels inside the section, which covers x 897 to 987. kSize has to
    // equal the default size of Area::text, or the measured widths would not be those drawn.
    constexpr double kFirst = 899, kLast = 985, kGap = 10, kSize = 9;
    const double wl = textWidth(a.cr, left, kSize, Weight::Regular);
    const double cl = std::max(906.0, kFirst + wl / 2);
    a.text(left, cl, y, Align::Centre, kLast - kFirst);
    if (right == nullptr) return;
    const double wr = textWidth(a.cr, right, kSize, Weight::Regular);
    // cr is the caption's centre here; the context is a.cr. A left caption 40 wide is centred on
    // 899 + 20 = 919, so a right one of 34 goes to 919 + 20 + 10 + 17 = 966 and ends at 983. The
    // outer min lets the section's edge win over the gap: a right caption of 40 stops at 965 and
    // the gap shrinks to 6.
    const double cr = std::min(kLast - wr / 2, std::max(950.0, cl + wl / 2 + kGap + wr / 2));
    a.text(right, cr, y, Align::Centre, 2 * (kLast - cr));
}

// The chorus and phaser sections, drawn where they sit in the patch panel (897, 20) of the
// sequencer panel so the grain continues across their edges.
void effectSection(cairo_t* cr, bool phaser) {
    // The grain origin is the section's place in the patch panel, 911 and 29, so column 0 here
    // uses the same noise as column 911 there. The picture itself starts at 0, and the Area's
    // negative origin brings sequencer coordinates back to it: 942 becomes 45, the middle of the
    // 90 pixel width.
    const int ox = kSeqX + 897, oy = kSeqY + 20;
    fillPanel(cr, 0, 0, 90, 296, ox, oy);
    const Area a{cr, -897, -20};
    a.bold(phaser ? "PHASER" : "CHORUS", phaser ? 943.5 : 942, 23.6);
    if (phaser) {
        a.text("TYPE", 952, 129);
        captionPair(a, kCaptionY[0], "AMOUNT", "SWEEP");
        captionPair(a, kCaptionY[1], "RATE", nullptr);
        captionPair(a, kCaptionY[2], "STEREO", "RES");
    } else {
        a.text("RATE", 928, kCaptionY[0]);
        captionPair(a, kCaptionY[1], "AMOUNT", "DEPTH");
        captionPair(a, kCaptionY[2], "ST RATE", "WIDTH");
    }
    captionPair(a, kCaptionY[3], "DRY", "WET");
}

// ---- rack modules -------------------------------------------------------------------------

constexpr Rgb kModule = rgb(54, 56, 61);

void moduleBase(cairo_t* cr, int w, bool filterTop) {
    // Grain starts at 0, 0 for each module, so the picture does not depend on the slot it is shown
    // in.
    fillPanel(cr, 0, 0, w, 237, 0, 0, kModule);
    setColour(cr, rgb(255, 255, 255), 0.12);
    cairo_rectangle(cr, 0, 0, w, 1);
    cairo_rectangle(cr, 0, 0, 1, 237);
    cairo_fill(cr);
    setColour(cr, rgb(0, 0, 0), 0.6);
    cairo_rectangle(cr, 0, 236, w, 1);
    cairo_rectangle(cr, w - 1, 0, 1, 237);
    cairo_fill(cr);
    screw(cr, 6.5, 4.5, 2.6, 0.5);
    screw(cr, w - 6.5, 4.5, 2.6, 1.9);
    if (filterTop) {
        screw(cr, 6.5, 231.5, 2.6, 2.4);
    } else {
        screw(cr, 6.5, 231.5, 2.6, 2.4);
        screw(cr, w - 6.5, 231.5, 2.6, 0.9);
    }
}

// The title strip under the top screws (1U: y 9 to 17; 2U: y 10 to 17) with an optional text.
void titleStrip(cairo_t* cr, int w, const std::string& title, bool dim = false) {
    // The width decides the layout: above 60 the strip is 112 wide and inset by 2, otherwise it
    // spans the whole module. An empty title still draws the bare strip.
    const int y = w > 60 ? 10 : 9, h = w > 60 ? 7 : 8;
    const int x = w > 60 ? 2 : 0, sw = w > 60 ? 112 : w;
    setColour(cr, rgb(22, 23, 26));
    cairo_rectangle(cr, x, y, sw, h);
    cairo_fill(cr);
    if (!title.empty())
        label(cr, title, x + sw / 2.0, y + h / 2.0, 7.5, dim ? rgb(120, 122, 128) : palette::kTitle,
              Align::Centre, Weight::Bold, sw - 4);
}

void envelopeModule(const Area& a) {
    static const char* const kStages[] = {"A", "D", "R", "S"};
    static const int kY[] = {25, 70, 110, 161};
    for (int i = 0; i < 4; ++i)
        a.bold(kStages[i], 5, kY[i] + 5, Align::Left);
    a.ring(4, 210, 21, K::Gate);
    a.ring(32, 211, 19, K::ControlVoltage);
}

void noiseModule(const Area& a) {
    a.ring(4, 75, 19, K::Audio);
    a.ring(32, 75, 19, K::Audio);
    a.ring(4, 150, 19, K::Audio);
    a.ring(32, 150, 19, K::Audio);
    for (int y : {186, 211}) {
        a.ring(4, y, 19, K::Audio);
        a.ring(32, y, 19, K::Audio);
    }
    a.flow(27.5, 84.5);
    a.flow(27.5, 159.5);
    a.text("LP", 8, 71, Align::Left);
    a.text("HP", 8, 146, Align::Left);
    a.bold("W", 27.5, 195.5);
    a.bold("P", 27.5, 220.5);
}

void ringModule(const Area& a) {
    a.ring(18, 127, 20, K::Modulation);
    a.ring(18, 150, 20, K::Modulation);
    a.ring(5, 180, 19, K::Audio);
    a.ring(5, 211, 19, K::Audio);
    a.ring(32, 211, 19, K::Audio);
    a.text("FM", 9, 137, Align::Centre, 14);
    a.text("DP", 9, 160, Align::Centre, 14);
    a.text("x", 28.5, 189.5);
    a.flow(28, 220.5);
}

void followerModule(const Area& a) {
    a.ring(4, 159, 19, K::Audio);
    a.ring(4, 194, 19, K::ControlVoltage);
    a.ring(33, 159, 19, K::Audio);
    a.flow(28.5, 168.5);
    a.text("CTRL", 14, 219.5, Align::Centre, 22);
    a.text("GATE", 42, 219.5, Align::Centre, 22);
}

void sampleHoldModule(const Area& a) {
    a.ring(3, 89, 21, K::Gate);
    a.ring(4, 211, 19, K::ControlVoltage);
    a.ring(32, 211, 19, K::Audio);
    a.text("RATE", 27.5, 80);
    a.text("GLIDE", 27.5, 128);
    a.flow(28, 220.5);
}

void triggerDelayModule(const Area& a) {
    a.ring(17, 75, 21, K::Gate);
    a.ring(17, 210, 21, K::Gate);
    a.bold("1", 5, 30, Align::Left);
    a.bold("2", 5, 165, Align::Left);
    a.text("MODE", 27.5, 103);
}

void bodeModule(const Area& a) {
    a.ring(2, 200, 19, K::Audio);
    for (int i = 0; i < 3; ++i)
        a.ring(26 + 21 * i, 212, 20, K::Modulation);
    // The captions MIX, A and B below sit at the middle of these jacks, 154 + 9.5 and then 23
    // further each, and end at 92, 2 pixels before the jacks.
    for (int i = 0; i < 3; ++i)
        a.ring(94, 154 + 23 * i, 19, K::ControlVoltage);
    a.text("RANGE", 26, 40);
    a.text("SHIFT", 26, 58);
    a.text("MIX", 92, 163.5, Align::Right);
    a.text("A", 92, 186.5, Align::Right);
    a.text("B", 92, 209.5, Align::Right);
}

void formantModule(const Area& a) {
    static const int kY[] = {31, 58, 85, 120, 147, 174};
    static const char* const kRows[] = {"F", "Q", "G", "F", "Q", "G"};
    // Rows 0 to 2 and 3 to 5 are the same F, Q and G set twice, split by the line at y 112. The
    // second column's captions stand close to the right of their jacks, which end at 84 + 20 - 20
    // + 0 = 84, and are held to 7 pixels at x 111.
    for (int i = 0; i < 6; ++i) {
        a.ring(4, kY[i] - 2, 20, K::Modulation);
        a.ring(64, kY[i] - 2, 20, K::Modulation);
        a.text(kRows[i], 53, kY[i] + 9);
        a.text(kRows[i], 111, kY[i] + 9, Align::Centre, 7);
    }
    setColour(a.cr, palette::kFrame, 0.6);
    cairo_rectangle(a.cr, a.ox + 4, a.oy + 112, 107, 1);
    cairo_fill(a.cr);
    a.ring(49, 205, 20, K::Modulation);
    a.ring(4, 204, 19, K::Audio);
    a.ring(92, 205, 19, K::ControlVoltage);
    a.text("VOWEL", 78, 201);
}

void lfoModule(const Area& a) {
    a.ring(24, 109, 20, K::Modulation);
    a.ring(3, 168, 20, K::Modulation);
    static const char* const kOuts[] = {"SIN", "TRI", "SAW", "SQR", "S&H"};
    for (int i = 0; i < 5; ++i) {
        a.ring(4 + 22 * i, 211, 19, K::ControlVoltage);
        a.text(kOuts[i], 13.5 + 22 * i, 204, Align::Centre, 21, 8.5);
    }
    a.text("RATE", 92, 29);
    a.text("SYNC", 32, 84);
    a.text("DELAY", 92, 91);
    a.text("FM", 12, 99);
    a.text("WIDTH", 45, 148);
    a.text("FADE", 92, 148);
    a.text("PWM", 13, 195);
}

// The filter module in one of its four types.
void filterModule(const Area& a, int type) {
    static const char* const kTypes[] = {"MULTIMODE 12 dB", "LOW-PASS 24 dB", "HIGH-PASS 24 dB",
                                         "BAND 24 dB"};
    cairo_t* cr = a.cr;
    setColour(cr, rgb(22, 23, 26));
    cairo_rectangle(cr, 3, 9, 107, 9);
    cairo_rectangle(cr, 40, 2, 35, 7);
    cairo_fill(cr);
    label(cr, kTypes[type], 56.5, 13.5, 7.5, palette::kAmber, Align::Centre, Weight::Bold, 100);
    const bool resJack = type == 0 || type == 3;
    a.ring(4, 168, 19, K::Audio);
    a.ring(92, 168, 19, K::Filter);
    a.ring(20, 191, 20, K::Modulation);
    // The middle jack sits 5 pixels further left on types 1 and 2; its caption below is placed
    // from fm2 so that it follows.
    const int fm2 = (type == 1 || type == 2) ? 49 : 54;
    a.ring(fm2, 191, 20, K::Modulation);
    a.ring(77, 191, 20, K::Modulation);
    a.text("IN", 13.5, 162);
    a.text("OUT", 101.5, 162);
    a.text(resJack ? "RES" : "FM1", 30, 217);
    a.text("FM2", fm2 + 10, 217);
    a.text("FM3", 87, 217);
    a.text("TRACK", 73, 231.5, Align::Right);
    if (type == 0 || type == 3) {
        a.text("RES", 29, 153);
        a.text("CUTOFF", 86, 153);
        // The mode names around the mode knob, pivot (59, 63).
        static const char* const kSeven[] = {"LP", "BP", "NT", "HP", "LS", "HS", "BL"};
        static const char* const kTwo[] = {"BR", "BP"};
        const int count = type == 0 ? 7 : 2;
        // These are angles clockwise from straight down, the convention of knob. The seven names
        // run from 0.52 to 5.76 in steps of 0.87, which puts HP, index 3, at 3.14: straight up, at
        // 59, 35. The two names at 120 and 240 degrees stand upper left and upper right. count is
        // 7 or 2, so count - 1 is never zero.
        const double start = type == 0 ? 0.5233333 : 2.0944, end = type == 0 ? 5.7566667 : 4.18879;
        for (int i = 0; i < count; ++i) {
            const double ang = start + (end - start) * i / (count - 1);
            const double r = 28;
            a.text(type == 0 ? kSeven[i] : kTwo[i], 59 - std::sin(ang) * r, 63 + std::cos(ang) * r,
                   Align::Centre, 0, 8);
        }
        if (type == 0) a.text("GAIN", 46, 170, Align::Right);
    } else {
        const int cutoffX = type == 1 ? 57 : 56;
        a.text("CUTOFF", cutoffX, 101);
        if (type == 1) a.text("RES", 92, 152);
    }
}

void modulePanel(cairo_t* cr, const BitmapSpec& s) {
    const int w = s.frameWidth;
    const bool filter = s.id >= 2500 && s.id <= 2503;
    moduleBase(cr, w, filter);
    const Area a{cr, 0, 0};
    // Picture ids and filter types are ordered differently: 2500 to 2503 map to types 1, 2, 3 and
    // 0, which index kTypes. These four skip titleStrip because filterModule draws its own strip.
    switch (s.id) {
    case 2500:
        filterModule(a, 1);
        break;
    case 2501:
        filterModule(a, 2);
        break;
    case 2502:
        filterModule(a, 3);
        break;
    case 2503:
        filterModule(a, 0);
        break;
    case 2504:
    case 2505:
        titleStrip(cr, w, "EMPTY", true);
        break;
    case 2506:
        titleStrip(cr, w, "FREQUENCY SHIFTER");
        bodeModule(a);
        break;
    case 2507:
        titleStrip(cr, w, "FORMANT");
        formantModule(a);
        break;
    case 2508:
        titleStrip(cr, w, "RING MOD");
        ringModule(a);
        break;
    case 2509:
        // The strip is left bare here and for 2510 and 2512: the follower, sample and hold and
        // envelope names carry a number and are drawn by titleBitmap as separate pictures.
        titleStrip(cr, w, "");
        followerModule(a);
        break;
    case 2510:
        titleStrip(cr, w, "");
        sampleHoldModule(a);
        break;
    case 2511:
        titleStrip(cr, w, "LFO 1");
        lfoModule(a);
        break;
    case 2512:
        titleStrip(cr, w, "");
        envelopeModule(a);
        break;
    case 2513:
        titleStrip(cr, w, "TRIG DELAY");
        triggerDelayModule(a);
        break;
    case 2514:
        titleStrip(cr, w, "NOISE");
        noiseModule(a);
        break;
    default:
        break;
    }
}

// ---- titles -------------------------------------------------------------------------------

// A 3 x 5 pixel face for the filter titles, which are only five pixels tall.
void pixelText(cairo_t* cr, const std::string& text, int x, int y, Rgb colour) {
    // Each row is three characters, with # for a set pixel. The table holds the letters of FILTER
    // and the digits 1 to 3; another character draws nothing yet still advances.
    struct Glyph {
        char c;
        const char* rows[5];
    };
    static const Glyph kGlyphs[] = {
        {'F', {"###", "#..", "##.", "#..", "#.."}}, {'I', {"###", ".#.", ".#.", ".#.", "###"}},
        {'L', {"#..", "#..", "#..", "#..", "###"}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
        {'E', {"###", "#..", "##.", "#..", "###"}}, {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
        {'1', {".#.", "##.", ".#.", ".#.", "###"}}, {'2', {"##.", "..#", ".#.", "#..", "###"}},
        {'3', {"##.", "..#", ".#.", "..#", "##."}},
    };
    setColour(cr, colour);
    int px = x;
    for (char c : text) {
        for (const Glyph& g : kGlyphs) {
            if (g.c != c) continue;
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (g.rows[row][col] == '#') cairo_rectangle(cr, px + col, y + row, 1, 1);
        }
        // A space moves 2 pixels and a glyph 4, its 3 columns plus a gap. FILTER 1 thus takes 24 +
        // 2 + 3 = 29 pixels, and from x 2 its last column is 30.
        px += c == ' ' ? 2 : 4;
    }
    cairo_fill(cr);
}

void titleBitmap(cairo_t* cr, const BitmapSpec& s) {
    setColour(cr, rgb(22, 23, 26));
    cairo_rectangle(cr, 0, 0, s.frameWidth, s.frameHeight);
    cairo_fill(cr);
    // Ids are tested in rising order, so each branch relies on the ones before it. The number is
    // the id less the first of its group plus 1: 2601 gives FILTER 2, 2607 gives ENVELOPE 4 and
    // 2612 gives FOLLOWER 3.
    if (s.id <= 2602) {
        // "FILTER n" is 8 glyphs of 4 pixels less the last gap: 31 pixels.
        pixelText(cr, "FILTER " + std::to_string(s.id - 2600 + 1), 2, 0, palette::kTitle);
        return;
    }
    std::string text;
    if (s.id <= 2609)
        text = "ENVELOPE " + std::to_string(s.id - 2604 + 1);
    else if (s.id <= 2613)
        text = "FOLLOWER " + std::to_string(s.id - 2610 + 1);
    else
        text = "S & H " + std::to_string(s.id - 2614 + 1);
    label(cr, text, s.frameWidth / 2.0, s.frameHeight / 2.0, 7.5, palette::kTitle, Align::Centre,
          Weight::Bold, s.frameWidth - 4);
}

} // namespace

// Picks the drawing by picture id. For an id it does not know it returns false and leaves the
// context untouched, so the caller can tell that nothing was drawn.
bool drawPanel(cairo_t* cr, const BitmapSpec& s) {
    switch (s.id) {
    case 2003:
        patchPanel(cr);
        return true;
    case 2004:
        effectSection(cr, false);
        return true;
    case 2005:
        effectSection(cr, true);
        return true;
    default:
        break;
    }
    if (s.id >= 2500 && s.id <= 2514) {
        modulePanel(cr, s);
        return true;
    }
    if (s.id >= 2600 && s.id <= 2615) {
        titleBitmap(cr, s);
        return true;
    }
    return false;
}

} // namespace tw::artwork
