#pragma once

// Paths as Windows names them, from the worked example to the edges, each
// with its folder part, its file-name part and the base name the export
// names its files after: one table for the path texts and the export's
// names.

namespace huestrip {

struct WorkedPath {
  const char16_t* path;
  const char16_t* directory;
  const char16_t* fileName;
  const char16_t* baseName;  // the file name without its last four units
};

inline constexpr WorkedPath kWorkedPaths[] = {
    {u"C:\\maps\\sunset.png", u"C:\\maps\\", u"sunset.png", u"sunset"},
    {u"C:\\maps\\Sunset.PNG", u"C:\\maps\\", u"Sunset.PNG", u"Sunset"},
    {u"C:\\maps\\photo.jpeg", u"C:\\maps\\", u"photo.jpeg", u"photo."},
    {u"C:\\maps\\sky", u"C:\\maps\\", u"sky", u""},
    {u"D:\\x.png", u"D:\\", u"x.png", u"x"},
    {u"C:/maps/sunset.png", u"C:/maps/", u"sunset.png", u"sunset"},
    {u"C:\\maps/sub\\a.png", u"C:\\maps/sub\\", u"a.png", u"a"},
    {u"C:\\maps\\", u"C:\\maps\\", u"", u""},
    {u"sunset.png", u"", u"sunset.png", u"sunset"},
    {u"C:sunset.png", u"", u"C:sunset.png", u"C:sunset"},
    {u"C:\\a|b\\c.png", u"C:\\", u"c.png", u"c"},
    {u"/home/ann/ramp.png", u"/home/ann/", u"ramp.png", u"ramp"},
    // Quotes around a path are not part of it.
    {u"\"C:\\maps\\sunset.png\"", u"C:\\maps\\", u"sunset.png", u"sunset"},
    {u"\"", u"", u"", u""},
    {u"", u"", u"", u""},
    // Only a leading quote is special to the folder part; any quote ends the
    // file-name part.
    {u"C:\\a\"b\\c", u"C:\\a\"b\\", u"c", u""},
    {u"C:\\a\\b\"c", u"C:\\a\\", u"b", u""},
};

}  // namespace huestrip
