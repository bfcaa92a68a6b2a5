// Graphics services: one screen at a time, found by detection when opened.
#pragma once

#include <cstdint>

inline constexpr int16_t grOk = 0;
inline constexpr int16_t grNotDetected = -2;

void initgraph(int16_t* driver, int16_t* mode, const char* path);
int16_t graphresult();
int16_t getmaxx();
int16_t getmaxy();
int16_t getmaxcolor();
void putpixel(int16_t x, int16_t y, int16_t color);
void closegraph();

// Column x of the picture on the open screen is drawn whole, in column
// order: for a screen that shows how far the drawing is.
void column_drawn(int16_t x);

// Every column of the picture on the open screen is drawn: a screen that
// keeps its picture (a file) takes it now, before the wait for the last key.
void picture_complete();
