/*
 * Works out the SQL type text of each column of an open query. ColumnInfo first collects the
 * server's descriptions and the distinct relation names in them, then ReadDeclarations fetches the
 * catalogue's declarations for all those names in one statement. The results are joined in memory
 * by relation and field name. A column without a usable declaration gets its type from the
 * description through DescribedType.
 */
#include "platform/firebird/fb_columns.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/firebird/fb_params.h"
#include "platform/firebird/fb_query.h"
#include "platform/firebird/fb_types.h"
#include "platform/text/text.h"

namespace vantiso {

namespace {

using fb::TFbColumnType;

// The declarations of the columns of the named tables and views, and of the output parameters of
// the named procedures (outside packages), with the text of the names in the connection's
// character set. Each list of markers takes the same names.
std::string CatalogueStatement(std::size_t ANames) {
  // Two names give "?, ?", which is used in both halves of the union, so the statement then takes
  // four parameters.
  std::string markers;
  for (std::size_t i = 0; i < ANames; ++i) markers += i == 0 ? "?" : ", ?";
  const std::string typeColumns =
      "F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_SCALE, F.RDB$FIELD_PRECISION, "
      "F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH, F.RDB$CHARACTER_SET_ID ";
  // ReadDeclarations reads these columns by position, 0 and 1 for the names and 2 to 8 for
  // typeColumns, so a change of order must be made in both places. TRIM removes the blank padding
  // of catalogue names, which would keep the map's keys from matching.
  return "SELECT TRIM(R.RDB$RELATION_NAME), TRIM(R.RDB$FIELD_NAME), " + typeColumns +
         "FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
         "WHERE R.RDB$RELATION_NAME IN (" +
         markers +
         ") UNION ALL "
         "SELECT TRIM(P.RDB$PROCEDURE_NAME), TRIM(P.RDB$PARAMETER_NAME), " +
         typeColumns +
         "FROM RDB$PROCEDURE_PARAMETERS P JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
         "P.RDB$FIELD_SOURCE WHERE P.RDB$PARAMETER_TYPE = 1 AND P.RDB$PACKAGE_NAME IS NULL AND "
         "P.RDB$PROCEDURE_NAME IN (" +
         markers + ")";
}

using TDeclarations = std::map<std::pair<std::string, std::string>, TFbColumnType>;

// The declarations of the columns in ARelations (UTF-8 names).
TDeclarations ReadDeclarations(TFbConnection& AConnection,
                               const std::set<std::string>& ARelations) {
  // The whole list is added twice, once for each IN list of the statement.
  std::vector<TFbParam> params;
  for (int list = 0; list < 2; ++list) {
    for (const std::string& name : ARelations) params.push_back(TFbParam::String(name));
  }
  TDeclarations declarations;
  TFbQuery catalogue(AConnection);
  catalogue.Open(CatalogueStatement(ARelations.size()), params);
  // One view serves the whole loop: the lambdas read through it again after each Next.
  const TFbRowView row = catalogue.RowView();
  auto name = [&row](int AIndex) {
    const std::string_view bytes = row.Bytes(AIndex);
    // The keys must be UTF-8 to match the names in the descriptions, so text that is not is
    // converted from Windows-1252.
    return row.Field(AIndex).Utf8 ? std::string(bytes) : Win1252ToUtf8(bytes);
  };
  // A null catalogue value counts as 0.
  auto number = [&row](int AIndex) {
    return row.IsNull(AIndex) ? 0 : static_cast<int>(row.Integer(AIndex));
  };
  for (; !catalogue.Eof(); catalogue.Next()) {
    const std::optional<unsigned> type = fb::MessageTypeOfCatalogue(number(2));
    // A type with no message equivalent is left out of the map, so its column falls back to the
    // description.
    if (!type) continue;
    TFbColumnType declared;
    declared.Type = *type;
    declared.SubType = number(3);
    declared.Scale = number(4);
    declared.Precision = number(5);
    declared.CharSet = static_cast<unsigned>(number(8));
    // Without a character length, it is derived from the length in bytes: 40 bytes at 4 bytes per
    // character give 10.
    declared.Characters =
        row.IsNull(6) ? static_cast<unsigned>(number(7)) / fb::BytesPerCharacter(declared.CharSet)
                      : static_cast<unsigned>(number(6));
    declarations.emplace(std::make_pair(name(0), name(1)), declared);
  }
  return declarations;
}

// Precision keeps its default, as the description has none to copy. Length is in bytes and is
// divided to give characters.
TFbColumnType DescribedType(const TFbColumnDescription& AColumn) {
  TFbColumnType type;
  type.Type = AColumn.Type;
  type.SubType = AColumn.SubType;
  type.Scale = AColumn.Scale;
  type.CharSet = AColumn.CharSet;
  type.Characters = AColumn.Length / fb::BytesPerCharacter(AColumn.CharSet);
  return type;
}

}  // namespace

std::vector<TFbColumnInfo> ColumnInfo(TFbConnection& AConnection, const TFbQuery& AQuery) {
  const int count = AQuery.FieldCount();
  std::vector<TFbColumnDescription> columns;
  columns.reserve(static_cast<std::size_t>(count));
  std::set<std::string> relations;
  for (int i = 0; i < count; ++i) {
    columns.push_back(AQuery.ColumnDescription(i));
    // Expressions have no relation or field to look up.
    if (!columns.back().Relation.empty() && !columns.back().Field.empty()) {
      relations.insert(columns.back().Relation);
    }
  }
  // With no names the statement would contain an empty IN list, which is not valid SQL, so the
  // catalogue is not queried.
  const TDeclarations declarations =
      relations.empty() ? TDeclarations() : ReadDeclarations(AConnection, relations);

  std::vector<TFbColumnInfo> infos;
  infos.reserve(columns.size());
  for (const TFbColumnDescription& column : columns) {
    const fb::TFbDescribedColumn described{column.Type, column.SubType, column.Scale,
                                           column.CharSet};
    const auto declared = declarations.find({column.Relation, column.Field});
    // Finding a declaration is not enough: it must also agree with what the server described for
    // this query, or the described type is used.
    const bool fits =
        declared != declarations.end() && fb::DeclaredFitsDescribed(declared->second, described);
    infos.push_back(
        {fb::ColumnTypeText(fits ? declared->second : DescribedType(column)), column.Nullable});
  }
  return infos;
}

}  // namespace vantiso
