#pragma once

// What the program is called and how it looks, wherever it says so.

inline constexpr char16_t kWindowTitle[] = u"Tavelkorn";
// The program's executable: the error box takes its caption from this name, so the demo, which
// stands in for the program, says the same.
inline constexpr char kProgramFileName[] = "tavelkorn";
inline constexpr char kWindowIconPath[] = ":/icons/tavelkorn.png";
inline constexpr char kProgramIconPath[] = ":/icons/tavelkorn-app.png";
