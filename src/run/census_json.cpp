#include "run/census_json.h"

#include "bulletin/age_table.h"
#include "census/age_bands.h"
#include "platform/cp437_unicode.h"

namespace glimvor::run {
namespace {

// `text` (UTF-8) as a JSON string.
std::string jsonString(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out = "\"";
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
  return out + "\"";
}

std::string field(std::string_view name, const std::string& value) {
  return jsonString(name) + ":" + value;
}

// The ages a band takes: null where it has no bound (the first takes every age
// up to its last, negative ones too; the last every age above its first).
std::string bandJson(std::size_t band, std::int32_t users, int percent) {
  const census::AgeBand& bounds = census::kAgeBands[band];
  const std::string from = band == 0 ? "null" : std::to_string(census::kAgeBands[band - 1].upTo + 1);
  const std::string to = band + 1 == census::kAgeGroupCount ? "null" : std::to_string(bounds.upTo);
  return "{" + field("label", jsonString(bounds.label)) + "," + field("min_age", from) + "," +
         field("max_age", to) + "," + field("users", std::to_string(users)) + "," +
         field("percent", std::to_string(percent)) + "}";
}

}  // namespace

std::string censusJson(const census::Settings& settings, const census::AgeCensus& census, int year) {
  const bulletin::BandPercents percents = bulletin::bandPercents(census);
  std::string bands;
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    if (band > 0) bands += ",";
    bands += bandJson(band, census.bandCount[band], percents.band[band]);
  }
  const auto name = [](const std::string& cp437) { return jsonString(platform::cp437::utf8FromCp437(cp437)); };
  return "{" + field("format", std::to_string(kCensusJsonFormat)) + "," + field("bbs_name", name(settings.bbsName)) +
         "," + field("sysop_name", name(settings.sysopName)) + "," + field("year", std::to_string(year)) + "," +
         field("records", std::to_string(census.usersRead)) + "," +
         field("undated_records", std::to_string(census.undatedRecords)) + "," +
         field("trailing_bytes", std::to_string(census.trailingBytes)) + "," + field("bands", "[" + bands + "]") +
         "," + field("percent_total", std::to_string(percents.total)) + "}\n";
}

}  // namespace glimvor::run
