#pragma once
// Every handler the window connects runs through Guarded(): the program's own
// error (a setting that is not a number, a settings file that cannot be
// written) ends that handler and is shown; the window goes on.
#include "app/Application.h"
#include "base/AppError.h"

#include <exception>
#include <utility>

// Args are the signal's arguments the handler takes (none by default).
template <typename... Args, typename Handler>
auto Guarded(Handler handler)
{
    return [handler = std::move(handler)](Args... args) {
        try {
            handler(args...);
        } catch (const AppError &) {
            VoxApplication::ShowException(std::current_exception());
        }
    };
}
