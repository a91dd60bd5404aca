// The message catalog: each Japanese form has the places of its English,
// a message is matched whole with what fills its places kept, and one the
// catalog lacks stays English.
#include "common/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

std::multiset<std::string> places(const std::string& form) {
    std::multiset<std::string> found;
    for (size_t at = form.find('{'); at != std::string::npos; at = form.find('{', at + 1)) {
        found.insert(form.substr(at, 3));
    }
    return found;
}

}  // namespace

TEST(Messages, EveryFormHasItsPlacesInBothLanguages) {
    std::set<std::string> seen;
    for (const CatalogEntry* entry = kMessageCatalog; entry->english != nullptr; ++entry) {
        const std::string english = entry->english;
        EXPECT_TRUE(seen.insert(english).second) << "twice: " << english;
        std::set<std::string> english_places;
        for (const std::string& place : places(english)) english_places.insert(place);
        std::set<std::string> japanese_places;
        for (const std::string& place : places(entry->japanese)) japanese_places.insert(place);
        EXPECT_EQ(english_places, japanese_places) << english;
        // Nothing in Japanese is left English by mistake: some byte beyond
        // ASCII.
        const std::string japanese = entry->japanese;
        EXPECT_TRUE(std::any_of(japanese.begin(), japanese.end(), [](char byte) {
            return (byte & 0x80) != 0;
        })) << english;
    }
}

TEST(Messages, MatchedWholeWithTheirPlacesFilled) {
    const struct {
        const char* english;
        const char* japanese;
    } cases[] = {
        {"cannot be read: no such file", "分析ファイルがRDできません: ファイルがありません"},
        {"cannot be read: read error: Input/output error",
         "分析ファイルがRDできません: 読み込みエラー: Input/output error"},
        {"--plot a: b.svg: is a folder", "--plot a: b.svg: フォルダーです"},
        {"-d 測定: no such folder", "-d 測定: そのようなフォルダーはありません"},
        {"range slot 7 is not registered (capmeter --list-ranges lists the registered ones)",
         "レンジ7のテーブルが登録されていません（登録されているレンジは capmeter --list-ranges "
         "で表示できます）"},
        // A message and its hint, each in Japanese.
        {"the markers enclose no delay: no start marker after the first sample, or no end marker "
         "after it; the start bit 8 and the end bit 12 are never set in this capture (bits set: "
         "none): pick the markers with --start-bit and --end-bit",
         "2カーソルが波形を囲んでいません（最初のサンプルより後に開始マーカーがないか、その後に終了"
         "マーカーがありません）。このキャプチャでは開始ビット8と終了ビット12が一度も立っていません"
         "（立っているビット: なし）。マーカーは --start-bit と --end-bit で選んでください"},
        {"--range: 12 is out of range; it takes a range slot, 0 to 9",
         "--range: 12 は範囲外です。指定できるのは0 ～ 9 のレンジです"},
        // A place that ends its form may hold a "; " of its own.
        {"cap_tbl.txt: not written: the worst residual, +782.1597 pF (c330.bin), is beyond one "
         "resolution step (0.7935 pF); check the references, or give --force to write it all the "
         "same",
         "cap_tbl.txt: 書き込みませんでした: 最大の残差 +782.1597 pF（c330.bin）が分解能の 1 "
         "ステップ（0.7935 pF）を超えています。基準を確かめるか、それでも書き込むには --force "
         "を指定してください"},
        // Not in the catalog: as it is.
        {"something new", "something new"},
        // A reason the catalog lacks stays English inside the Japanese.
        {"cannot be read: no such file, really",
         "分析ファイルがRDできません: no such file, really"},
    };
    for (const auto& c : cases) EXPECT_EQ(japanese_message(c.english), c.japanese) << c.english;
}
