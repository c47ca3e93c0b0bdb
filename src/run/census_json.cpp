#include "run/census_json.h"

#include <nlohmann/json.hpp>

#include "bulletin/age_table.h"
#include "census/age_bands.h"
#include "platform/cp437.h"

namespace glimvor::run {
namespace {

// Its objects keep their fields in the order they are added.
using Json = nlohmann::ordered_json;

// The ages a band takes: null where it has no bound (the first takes every age
// up to its last, negative ones too; the last every age above its first).
Json bandJson(std::size_t band, std::int32_t users, int percent) {
  const census::AgeBand& bounds = census::kAgeBands[band];
  Json object;
  object["label"] = bounds.label;
  object["min_age"] = band == 0 ? Json() : Json(census::kAgeBands[band - 1].upTo + 1);
  object["max_age"] = band + 1 == census::kAgeGroupCount ? Json() : Json(bounds.upTo);
  object["users"] = users;
  object["percent"] = percent;
  return object;
}

}  // namespace

std::string censusJson(const census::Settings& settings, const census::AgeCensus& census,
                       const platform::LocalTime& countedAt) {
  const bulletin::BandPercents percents = bulletin::bandPercents(census);
  Json bands = Json::array();
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    bands.push_back(bandJson(band, census.bandCount[band], percents.band[band]));
  }
  Json object;
  object["format"] = kCensusJsonFormat;
  object["bbs_name"] = platform::cp437::utf8FromCp437(settings.bbsName);
  object["sysop_name"] = platform::cp437::utf8FromCp437(settings.sysopName);
  object["year"] = countedAt.year;
  object["counted_at"] = platform::rfc3339(countedAt);
  object["records"] = census.usersRead;
  object["undated_records"] = census.undatedRecords;
  object["trailing_bytes"] = census.trailingBytes;
  object["bands"] = std::move(bands);
  object["percent_total"] = percents.total;
  return object.dump() + '\n';
}

}  // namespace glimvor::run
