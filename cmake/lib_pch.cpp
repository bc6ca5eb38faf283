// The translation unit that compiles the folder libraries' shared precompiled header.
