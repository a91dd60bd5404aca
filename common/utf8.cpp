// UTF-8 decoding by the table of well-formed byte sequences in the Unicode
// standard: the lead byte decides the length and the range of the second
// byte; every further byte is 0x80 to 0xBF.
#include "common/utf8.h"

Utf8Step utf8_step(const char* bytes, size_t available) {
    const unsigned char lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {1, lead, true, false};
    int length = 0;
    char32_t code_point = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // below: an overlong form
        if (lead == 0xED) high = 0x9F;  // above: a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // below: an overlong form
        if (lead == 0xF4) high = 0x8F;  // above: beyond U+10FFFF
    } else {
        return {1, 0, false, false};  // a continuation byte, C0, C1 or F5 to FF
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= available) return {i, 0, false, true};
        const unsigned char next = static_cast<unsigned char>(bytes[i]);
        if (next < low || next > high) return {i, 0, false, false};
        code_point = (code_point << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {length, code_point, true, false};
}

int encode_utf8(char32_t code_point, char* bytes) {
    if (code_point < 0x80) {
        bytes[0] = static_cast<char>(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
        bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
        bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<char>(0xF0 | (code_point >> 18));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 4;
}

char32_t sjis_lookup_form(char32_t code_point) {
    switch (code_point) {
        case 0x301C:  // WAVE DASH
            return 0xFF5E;
        case 0x2016:  // DOUBLE VERTICAL LINE
            return 0x2225;
        case 0x2212:  // MINUS SIGN
            return 0xFF0D;
        case 0x00A2:  // CENT SIGN
            return 0xFFE0;
        case 0x00A3:  // POUND SIGN
            return 0xFFE1;
        case 0x00AC:  // NOT SIGN
            return 0xFFE2;
        case 0x0080:
        case 0xF8F0:
        case 0xF8F1:
        case 0xF8F2:
        case 0xF8F3:
            return U'?';
        default:
            return code_point > 0xFFFF ? U'?' : code_point;
    }
}
