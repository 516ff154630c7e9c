#pragma once
// The about box's fades: the window's alpha, 0 (invisible) to 255 (opaque),
// moves by 64 each tick; the splash holds for 20 ticks in between.
namespace about {

inline constexpr int kFadeInMs = 50;
inline constexpr int kHoldMs = 100;
inline constexpr int kFadeOutMs = 50;
inline constexpr int kFadeStep = 64;
inline constexpr int kHoldTicks = 20;
inline constexpr int kOpaque = 255;

struct FadeTick {
    int level = 0;     // the step counter after the tick
    int alpha = 0;     // the window's alpha after the tick
    bool done = false; // the fade has ended with this tick
};

// Fade-in from level (starting at 0): 64, 128, 192, then 255 and done.
constexpr FadeTick FadeInTick(int level)
{
    level += kFadeStep;
    if (level < kOpaque)
        return {level, level, false};
    return {level, kOpaque, true};
}

// Fade-out from level (starting at 255): 191, 127, 63, then 0 and done.
constexpr FadeTick FadeOutTick(int level)
{
    level -= kFadeStep;
    if (level > 0)
        return {level, level, false};
    return {level, 0, true};
}

// One tick of the splash's hold; true on the tick that ends it (the 20th).
constexpr bool HoldTick(int &count)
{
    ++count;
    return count > kHoldTicks - 1;
}

} // namespace about
