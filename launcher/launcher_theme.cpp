// launcher/launcher_theme.cpp — the launcher's looks: one theme per console family, chosen by the
// descriptor's platform id.
#include "launcher/launcher_imgui.h"

#include <cctype>
#include <cstring>

namespace {

// Builds the launcher's fixed colour themes and picks one from a platform id. make_theme fills a
// shared dark palette and varies just the two accent colours and the scanline flag, while
// playstation_theme spells out a palette of its own. launcher_theme_for_platform builds them as
// function statics on its first call and returns pointers to them, so a caller may keep the
// pointer and must not free it. Ids are matched by prefix, which makes the order of the tests part
// of the result.
#define RGB(r, g, b) {r, g, b, 1.0f}

// The initialisers are positional and must follow the member order of LauncherTheme; a member
// inserted there shifts the values here and in playstation_theme. accent goes in twice, before and
// after on_accent.
LauncherTheme make_theme(const float accent[3], const float accent_deep[3], int scanlines)
{
    LauncherTheme t = {
        RGB(0.039f, 0.051f, 0.086f),  // bg
        RGB(0.071f, 0.090f, 0.145f),  // bg_mid
        RGB(0.078f, 0.102f, 0.157f),  // panel
        RGB(0.125f, 0.165f, 0.243f),  // surface
        RGB(0.106f, 0.137f, 0.208f),  // frame
        RGB(0.145f, 0.188f, 0.278f),  // frame_hover
        RGB(0.169f, 0.208f, 0.314f),  // border
        RGB(accent[0], accent[1], accent[2]),
        RGB(accent_deep[0], accent_deep[1], accent_deep[2]),
        RGB(1.0f, 1.0f, 1.0f),  // on_accent
        RGB(accent[0], accent[1], accent[2]),
        RGB(0.925f, 0.933f, 0.965f),  // text
        RGB(0.529f, 0.565f, 0.659f),  // label
        RGB(0.275f, 0.890f, 0.608f),  // ok
        RGB(0.961f, 0.698f, 0.235f),  // warn
        RGB(0.220f, 0.882f, 0.902f),  // focus
        {0.0f, 0.0f, 0.0f, 0.18f},    // shadow
        4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 2.5f, 34.0f, 13.0f,
        scanlines,
    };
    return t;
}

// The sizes repeat those in make_theme, so a change of spacing has to be made in both.
LauncherTheme playstation_theme()
{
    LauncherTheme t = {
        RGB(0.039f, 0.047f, 0.078f), RGB(0.063f, 0.078f, 0.122f), RGB(0.071f, 0.094f, 0.149f),
        RGB(0.110f, 0.153f, 0.251f), RGB(0.086f, 0.114f, 0.180f), RGB(0.129f, 0.176f, 0.271f),
        RGB(0.157f, 0.196f, 0.282f), RGB(0.180f, 0.490f, 1.000f), RGB(0.102f, 0.353f, 0.839f),
        RGB(1.0f, 1.0f, 1.0f),       RGB(0.180f, 0.490f, 1.000f), RGB(0.910f, 0.925f, 0.961f),
        RGB(0.494f, 0.541f, 0.639f), RGB(0.275f, 0.890f, 0.608f), RGB(0.961f, 0.698f, 0.235f),
        RGB(0.220f, 0.882f, 0.902f), {0.0f, 0.0f, 0.0f, 0.18f},
        4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 44.0f, 18.0f, 2.5f, 34.0f, 13.0f,
        0,
    };
    return t;
}

#undef RGB

// True when the id begins with the prefix, letters compared without case.
bool begins(const char *id, const char *prefix)
{
    // Just the id is lowered, so prefixes must be given in lower case. An id that ends first does
    // not match, as "g" against "gb".
    for (; *prefix; ++id, ++prefix)
        if (!*id || std::tolower(static_cast<unsigned char>(*id)) != *prefix)
            return false;
    return true;
}

}  // namespace

// Starts null and is not set by the lookup below, so the chosen theme has to be stored here before
// anything reads through it.
const LauncherTheme *g_th = nullptr;

const LauncherTheme *launcher_theme_for_platform(const char *id)
{
    static const float kViolet[3] = {0.604f, 0.361f, 1.0f}, kVioletDeep[3] = {0.431f, 0.247f, 0.812f};
    static const float kIndigo[3] = {0.420f, 0.360f, 0.960f}, kIndigoDeep[3] = {0.300f, 0.250f, 0.780f};
    static const float kTeal[3] = {0.160f, 0.760f, 0.620f}, kTealDeep[3] = {0.090f, 0.560f, 0.450f};
    static const float kOlive[3] = {0.560f, 0.740f, 0.220f}, kOliveDeep[3] = {0.400f, 0.560f, 0.140f};
    static const float kRed[3] = {0.900f, 0.250f, 0.300f}, kRedDeep[3] = {0.700f, 0.160f, 0.200f};
    static const float kSky[3] = {0.300f, 0.650f, 0.950f}, kSkyDeep[3] = {0.200f, 0.480f, 0.780f};
    static const float kGreen[3] = {0.200f, 0.700f, 0.350f}, kGreenDeep[3] = {0.130f, 0.520f, 0.250f};
    static const float kCrimson[3] = {0.850f, 0.150f, 0.180f}, kCrimsonDeep[3] = {0.640f, 0.090f, 0.120f};
    static const LauncherTheme kPs = playstation_theme();
    static const LauncherTheme kGba = make_theme(kIndigo, kIndigoDeep, 0);
    static const LauncherTheme kGbc = make_theme(kTeal, kTealDeep, 0);
    static const LauncherTheme kGb = make_theme(kOlive, kOliveDeep, 0);
    static const LauncherTheme kGenesis = make_theme(kRed, kRedDeep, 1);
    static const LauncherTheme kNds = make_theme(kSky, kSkyDeep, 0);
    static const LauncherTheme kN64 = make_theme(kGreen, kGreenDeep, 0);
    static const LauncherTheme kNes = make_theme(kCrimson, kCrimsonDeep, 1);
    static const LauncherTheme kDefault = make_theme(kViolet, kVioletDeep, 1);
    if (!id)
        return &kDefault;
    if (begins(id, "ps"))
        return &kPs;
    // "gba" and "gbc" must be tested before "gb", which is a prefix of both and would give them
    // the wrong theme.
    if (begins(id, "gba"))
        return &kGba;
    if (begins(id, "gbc"))
        return &kGbc;
    if (begins(id, "gb"))
        return &kGb;
    if (begins(id, "ge"))
        return &kGenesis;
    if (begins(id, "nds"))
        return &kNds;
    if (begins(id, "n64"))
        return &kN64;
    if (begins(id, "nes"))
        return &kNes;
    return &kDefault;
}
