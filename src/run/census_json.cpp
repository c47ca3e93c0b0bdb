/*
 * Builds the census object by hand as text, with no JSON library. JsonObject joins name and value
 * pairs, and each value reaches it as finished JSON, so strings go through jsonString() first
 * while numbers are spelled out by an overload. censusJson() collects the bands into an array and
 * passes that text in as one more value. The names from the settings are converted from code page
 * 437 before they are quoted.
 */
#include "run/census_json.h"

#include "bulletin/age_table.h"
#include "census/age_bands.h"
#include "platform/cp437.h"

namespace glimvor::run {
namespace {

// `text` (UTF-8) as a JSON string.
std::string jsonString(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out(1, '"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// One JSON object, its fields in the order they are added.
class JsonObject {
 public:
  JsonObject& add(std::string_view name, std::string_view value) {
    // The opening brace waits for the first field, so text() needs at least one add() before it.
    text_ += text_.empty() ? '{' : ',';
    text_ += jsonString(name);
    text_ += ':';
    text_ += value;
    return *this;
  }
  JsonObject& add(std::string_view name, std::int64_t value) { return add(name, std::to_string(value)); }
  std::string text() const { return text_ + '}'; }

 private:
  std::string text_;
};

// The ages a band takes: null where it has no bound (the first takes every age
// up to its last, negative ones too; the last every age above its first).
std::string bandJson(std::size_t band, std::int32_t users, int percent) {
  const census::AgeBand& bounds = census::kAgeBands[band];
  // Bands store only their upper ends. If the band before ends at 17, this one starts at 18.
  const std::string from = band == 0 ? "null" : std::to_string(census::kAgeBands[band - 1].upTo + 1);
  const std::string to = band + 1 == census::kAgeGroupCount ? "null" : std::to_string(bounds.upTo);
  return JsonObject()
      .add("label", jsonString(bounds.label))
      .add("min_age", from)
      .add("max_age", to)
      .add("users", users)
      .add("percent", percent)
      .text();
}

std::string nameJson(const std::string& cp437) { return jsonString(platform::cp437::utf8FromCp437(cp437)); }

}  // namespace

std::string censusJson(const census::Settings& settings, const census::AgeCensus& census, int year) {
  // Percents are worked out once for the whole census, so the bands and percent_total come from
  // the same reckoning.
  const bulletin::BandPercents percents = bulletin::bandPercents(census);
  std::string bands(1, '[');
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    if (band > 0) bands += ',';
    bands += bandJson(band, census.bandCount[band], percents.band[band]);
  }
  bands += ']';
  return JsonObject()
             .add("format", kCensusJsonFormat)
             .add("bbs_name", nameJson(settings.bbsName))
             .add("sysop_name", nameJson(settings.sysopName))
             .add("year", year)
             .add("records", census.usersRead)
             .add("undated_records", census.undatedRecords)
             .add("trailing_bytes", census.trailingBytes)
             .add("bands", bands)
             .add("percent_total", percents.total)
             .text() +
         '\n';
}

}  // namespace glimvor::run
