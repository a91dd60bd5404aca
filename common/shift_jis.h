// The one rule of Shift-JIS (code page 932) that byte-level code needs:
// which bytes begin a two-byte character.
#pragma once

inline bool is_sjis_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
