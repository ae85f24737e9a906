#pragma once
// The application type the toolkit runs: the window's title, its fixed dark
// theme and its content. It holds no data and never receives a message.
#include <string>
#include <string_view>

#include "toolkit/element.hpp"
#include "toolkit/theme.hpp"

inline constexpr std::string_view TITLE = "Blunderhaus Nitwitzer 11";
inline constexpr std::string_view TAGLINE = "Officially having 0.01% market share!";

// No value of it exists: nothing can send the application a message.
enum class Message {};

// Everything not defined here (initial command, update, style, subscription,
// scale factor 1.0) is the toolkit's default.
class App {
public:
    // A new string equal to TITLE at every call.
    std::string title() const;
    toolkit::Theme theme() const;
    // The title at size 24 above the tagline at the default size.
    toolkit::Element view() const;
};
