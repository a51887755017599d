/*
 * Gives callers one set of GL names in both builds: QZ_HAVE_GLES2 selects the real headers,
 * otherwise local types, macros and empty inline functions take their place. Callers compile
 * unchanged against either branch, so names and signatures have to agree. A GL name newly used by
 * a caller must also be added to the fallback, or the build without GL breaks. The fallback keeps
 * no state, so nothing set by one call can be seen by a later one.
 */
#pragma once
// The GL ES 2 calls of the display-list renderer. Where the build has no GL
// library the calls do nothing (and queries answer 0), so the renderer's
// sources still compile and the host keeps to the CPU path.

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#else
#include <cstdint>
using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
// The enum values the renderer names.
#define GL_FALSE 0
#define GL_TRUE 1
#define GL_NO_ERROR 0
#define GL_ZERO 0
#define GL_ONE 1
#define GL_POINTS 0x0000
#define GL_LINES 0x0001
#define GL_LINE_LOOP 0x0002
#define GL_TRIANGLES 0x0004
#define GL_TRIANGLE_STRIP 0x0005
#define GL_TRIANGLE_FAN 0x0006
#define GL_SRC_COLOR 0x0300
#define GL_ONE_MINUS_SRC_COLOR 0x0301
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#define GL_DST_COLOR 0x0306
#define GL_ONE_MINUS_DST_COLOR 0x0307
#define GL_FUNC_ADD 0x8006
// Destination minus source: with both factors one, destination 200 and source 50 give 150.
#define GL_FUNC_REVERSE_SUBTRACT 0x800B
#define GL_BLEND 0x0BE2
#define GL_CULL_FACE 0x0B44
#define GL_DEPTH_TEST 0x0B71
#define GL_STENCIL_TEST 0x0B90
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
#define GL_NEVER 0x0200
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
#define GL_NOTEQUAL 0x0205
#define GL_ALWAYS 0x0207
#define GL_KEEP 0x1E00
#define GL_REPLACE 0x1E01
#define GL_INVERT 0x150A
// Wraps instead of clamping: in an 8-bit stencil 255 goes to 0 and a decrement brings it back, so
// paired counts still cancel.
#define GL_INCR_WRAP 0x8507
#define GL_DECR_WRAP 0x8508
#define GL_UNSIGNED_BYTE 0x1401
#define GL_UNSIGNED_SHORT 0x1403
#define GL_FLOAT 0x1406
#define GL_ALPHA 0x1906
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_BGRA_EXT 0x80E1
#define GL_UNSIGNED_SHORT_4_4_4_4 0x8033
#define GL_UNSIGNED_SHORT_5_5_5_1 0x8034
#define GL_UNSIGNED_SHORT_5_6_5 0x8363
#define GL_TEXTURE_2D 0x0DE1
// Source rows start at multiples of this, 4 by default: three 16-bit texels fill 6 bytes but are
// stepped as 8 unless it is lowered.
#define GL_UNPACK_ALIGNMENT 0x0CF5
#define GL_TEXTURE0 0x84C0
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601
#define GL_REPEAT 0x2901
#define GL_CLAMP_TO_EDGE 0x812F
#define GL_MIRRORED_REPEAT 0x8370
#define GL_ARRAY_BUFFER 0x8892
#define GL_ELEMENT_ARRAY_BUFFER 0x8893
#define GL_COLOR_BUFFER_BIT 0x4000
#define GL_DEPTH_BUFFER_BIT 0x0100
#define GL_STENCIL_BUFFER_BIT 0x0400
inline void glActiveTexture(GLenum) {}
// Writes no names: the caller's array keeps what it held before the call, so it needs initial
// values before anything reads it.
inline void glGenTextures(GLsizei, GLuint*) {}
inline void glDeleteTextures(GLsizei, const GLuint*) {}
inline void glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {}
inline void glTexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {}
inline void glBindTexture(GLenum, GLuint) {}
inline void glTexParameteri(GLenum, GLenum, GLint) {}
inline void glPixelStorei(GLenum, GLint) {}
inline void glBindBuffer(GLenum, GLuint) {}
inline void glDeleteBuffers(GLsizei, const GLuint*) {}
inline void glBlendFunc(GLenum, GLenum) {}
inline void glBlendFuncSeparate(GLenum, GLenum, GLenum, GLenum) {}
inline void glBlendEquationSeparate(GLenum, GLenum) {}
inline void glEnable(GLenum) {}
inline void glDisable(GLenum) {}
inline void glCullFace(GLenum) {}
inline void glColorMask(GLboolean, GLboolean, GLboolean, GLboolean) {}
inline void glDepthMask(GLboolean) {}
inline void glDepthFunc(GLenum) {}
inline void glClearDepthf(GLfloat) {}
inline void glClearColor(GLfloat, GLfloat, GLfloat, GLfloat) {}
inline void glClearStencil(GLint) {}
inline void glStencilMask(GLuint) {}
inline void glStencilFunc(GLenum, GLint, GLuint) {}
inline void glStencilOp(GLenum, GLenum, GLenum) {}
inline void glStencilOpSeparate(GLenum, GLenum, GLenum, GLenum) {}
inline void glClear(GLbitfield) {}
inline void glLineWidth(GLfloat) {}
inline void glVertexAttribPointer(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) {}
inline void glEnableVertexAttribArray(GLuint) {}
inline void glDisableVertexAttribArray(GLuint) {}
inline void glDrawArrays(GLenum, GLint, GLsizei) {}
inline void glDrawElements(GLenum, GLsizei, GLenum, const void*) {}
// Has to equal GL_NO_ERROR: RendererTextureHost::checkGlError calls this until it sees that value,
// so any other constant would loop forever. With 0 the loop ends at the first call and reports 0.
inline GLenum glGetError() { return 0; }
#endif
