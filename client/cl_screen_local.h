// The screen's 2D services (cl_screen.cpp) on the 640 x 480 virtual screen,
// and the edit fields' drawing (cl_field.cpp) that uses them.
#pragma once

#include "client/cl_local.h"

// The colours of the '^' codes, by their low three bits.
extern const float g_colourTable[8][4];

// One small character (8 x 16 pixels) at a pixel position; nothing for a
// blank or above the screen.
void SCR_DrawSmallGlyph(int x, int y, int c);
// One character of size x size units at a position in units.
void SCR_DrawScaledGlyph(int x, int y, int size, int c);
// Small characters from a pixel position, '^' codes switching colour
// (keeping the colour's alpha) unless the colour is forced.
void SCR_DrawSmallText(int x, int y, const char *text, const float *colour, int forceColour);
// Characters of size units with a black shadow 2 units down and right.
void SCR_DrawShadowedText(int x, int y, int size, const char *text, const float *colour, int forceColour);
// Shadowed white text of 16-unit characters with the given alpha.
void SCR_DrawBigTextAlpha(int x, int y, const char *text, float alpha);
// A picture over a rectangle in units.
void SCR_DrawPicture(float x, float y, float width, float height, int shader);
// A rectangle in units, or in pixels, of one colour.
void SCR_FillRectangle(float x, float y, float width, float height, const float *colour);
void SCR_FillPixels(float x, float y, float width, float height, const float *colour);
// One eye's picture of the frame: 0 centre, 1 left, 2 right.
void SCR_DrawScreenField(int stereoFrame);

// An edit field's visible part at (x, y) (pixels for size 8, units for 16)
// with the blinking cursor when showCursor is set.
inline constexpr int SMALL_FIELD_CHAR_SIZE = 8;
void Field_DrawAtSize(editField_t *field, int x, int y, int size, int showCursor);
