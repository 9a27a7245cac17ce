// ModuleImage: the show's soundtrack, a four-channel "M.K." module built at
// compile time from data/module by hazeloop-modbuild. The loader reads the
// first ModuleImageReadSize bytes; the rest of the image is zero.
#pragma once

extern const unsigned char ModuleImage[];

constexpr unsigned ModuleImageSize = 51408;
constexpr unsigned ModuleImageReadSize = 51396;
