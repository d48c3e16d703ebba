/*
 * Constant tables describe one renovation project, and they refer to each other by position, not
 * by key. A product names its room by index, an alternative names its texture by enumerator, and
 * subjects, tasks and slots point into their tables the same way. Reordering or inserting rows
 * therefore silently changes what other rows mean, so the indexes must be updated in the same
 * edit. Text is picked with the language's index, while numbers, dates and status words are stored
 * once for all languages. Some facts, such as room sizes, permit dates and the terrace area,
 * appear both as values and inside texts, and must be kept in agreement by hand.
 */
#pragma once
// What the example project holds, in its three languages: every text the
// build writes, the product lines with their alternatives, the measure rows
// of the floors and the dates of the project year. Language-neutral values
// (prices in euros, sizes in millimetres) are converted per language by the
// build.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "example/pictures.h"

namespace mosk::example_tool {

// One text in en, nb and pt-BR, in that order.
using Tr = std::array<const char*, 3>;

// Collects what differs between languages apart from the translated texts. A price of 450 euros
// becomes 387 GBP, 5220 NOK or 2655 BRL with the factors below, and each of these already lies on
// its language's rounding step.
struct Language {
  // Must be 0, 1 or 2 in the order of Tr. A wrong value still compiles and shows another
  // language's texts beside this currency.
  int index;  // into every Tr
  const char* code;
  const char* currency;
  const char* country;
  // In percent, so 20 means 20 %, not a factor of 0.20.
  double vat_pct;
  double per_euro;    // prices are given in euros
  // Counted in the target currency, after conversion. At 11.6 per euro, 39.5 euros make 458.2 NOK,
  // which is not on the step of 10 and has to be rounded.
  double price_step;  // and rounded to this step in the currency
  const char* client;
  const char* address;
  const char* property_no;
};

// Each row's index equals its own position, so a row can be found by either. A further language
// needs a row here and a further entry in every Tr.
inline constexpr Language kLanguages[] = {
    {0, "en", "GBP", "GB", 20, 0.86, 1, "Helen and Tom Ashby", "14 Solberg Lane, Bath BA1 5HT", "Title no. BK 482913"},
    {1, "nb", "NOK", "NO", 25, 11.6, 10, "Ingrid og Lars Solberg", "Solbergveien 14, 1358 Jar", "Gnr. 41 bnr. 212"},
    {2, "pt-BR", "BRL", "BR", 17, 5.9, 5, "Ana e Rafael Moreira", "Rua das Figueiras, 140 – Florianópolis, SC",
     "Matrícula 48.291"},
};

// ---- the house ------------------------------------------------------------------

inline constexpr Tr kBuilding = {"Villa Solberg", "Villa Solberg", "Villa Solberg"};
// The leading number of a plan room picks the floor: the bedroom, the bathroom and the landing
// carry 1, the other rooms 0.
inline constexpr Tr kFloors[2] = {{"Ground floor", "1. etasje", "Térreo"},
                                  {"First floor", "2. etasje", "Pavimento superior"}};
// Sizes both the names and the plan rectangles, and bounds Product::room to 0 to 4. Too many rows
// for this count fail to compile, but too few are filled up with null names and empty rectangles,
// so raise it together with both tables.
inline constexpr int kRoomCount = 5;
// Living room, kitchen, bedroom, bathroom, hallway.
inline constexpr Tr kRooms[kRoomCount] = {{"Living room", "Stue", "Sala de estar"},
                                          {"Kitchen", "Kjøkken", "Cozinha"},
                                          {"Main bedroom", "Hovedsoverom", "Suíte principal"},
                                          {"Bathroom", "Bad", "Banheiro"},
                                          {"Hallway", "Gang", "Hall de entrada"}};
// Each room on the plan (metres); the landing is drawn but holds no products.
inline constexpr PlanRoom kPlanRooms[kRoomCount] = {
    {0, 0, 0, 6.2, 5.6}, {0, 6.2, 0, 4.2, 3.6}, {1, 0, 0, 4.6, 3.8}, {1, 4.6, 0, 2.8, 2.4}, {0, 6.2, 3.6, 4.2, 2.0}};
// Lies directly below the bathroom with the same 2.8 m width. Their depths, 2.4 and 1.4 m, add up
// to the 3.8 m of the bedroom, so the upper floor closes to a full rectangle.
inline constexpr PlanRoom kLanding = {1, 4.6, 2.4, 2.8, 1.4};

// ---- schemes, presentations, swatches ----------------------------------------------

// "Warm oak" and "Nordic light": the two schemes the client compares, and the
// two presentations that show each across every room.
inline constexpr Tr kSchemes[2] = {{"Warm oak", "Varm eik", "Carvalho quente"},
                                   {"Nordic light", "Nordisk lys", "Luz nórdica"}};

// The colour is a text with a leading #, unlike the numeric base colours of the textures.
struct Swatch {
  const char* hex;
  Tr name;
};
// Each colour repeats the base of a texture in hexadecimal: #B08458 is 176, 132, 88, the base of
// kOakNatural, and the others match kPaintClay, kPaintSage, kPaintWhite and kBrass. Nothing links
// the two tables, so change a colour in both.
inline constexpr Swatch kSwatches[] = {
    {"#B08458", {"Oiled oak", "Oljet eik", "Carvalho oleado"}},
    {"#C4A08A", {"Clay", "Leire", "Argila"}},
    {"#A2B09C", {"Sage", "Salvie", "Sálvia"}},
    {"#ECE6DA", {"Warm white", "Varm hvit", "Branco quente"}},
    {"#C4A05C", {"Brushed brass", "Børstet messing", "Latão escovado"}},
};

// ---- products and alternatives -----------------------------------------------------

// The textures the alternatives show; equal textures are one stored image.
struct Texture {
  // Chosen by look, not by name: steel and black use the Brass material with a grey or dark base,
  // and opal glass uses Ceramic.
  Material material;
  Rgb base;
  // No two textures of the same material share a seed. Keep that when adding one.
  uint32_t seed;
};
// The enumerators are row numbers of kTextures, which works without a cast because this is an
// unscoped enum. kTextureCount must stay last, since its value, 21, is the number of enumerators
// before it.
enum Tex : int {
  kOakNatural, kOakSmoked, kOakWhite,
  kTerrazzoLight, kTerrazzoGrey, kTerrazzoGreen,
  kLinenOat, kLinenSage, kLinenCharcoal,
  kTileWhite, kTileGreen, kTileSand, kTileSlate,
  kBrass, kSteel, kBlack,
  kPaintWhite, kPaintSage, kPaintClay,
  kCeramicWhite, kOpalGlass,
  kTextureCount
};
// Rows must follow the order of Tex exactly. An enumerator added without a row shifts the textures
// after it by one and leaves a zeroed row at the end, and the compiler accepts both.
inline constexpr Texture kTextures[kTextureCount] = {
    {Material::Wood, {176, 132, 88}, 1},       {Material::Wood, {112, 82, 58}, 2},
    {Material::Wood, {214, 192, 160}, 3},      {Material::Terrazzo, {226, 222, 212}, 1},
    {Material::Terrazzo, {160, 158, 152}, 2},  {Material::Terrazzo, {132, 154, 132}, 3},
    {Material::Linen, {206, 196, 176}, 1},     {Material::Linen, {150, 164, 140}, 2},
    {Material::Linen, {84, 84, 86}, 3},        {Material::Tile, {236, 234, 228}, 1},
    {Material::Tile, {122, 150, 128}, 2},      {Material::Tile, {200, 184, 160}, 4},
    {Material::Tile, {96, 96, 98}, 3},         {Material::Brass, {196, 160, 92}, 1},
    {Material::Brass, {172, 174, 178}, 2},     {Material::Brass, {62, 62, 64}, 3},
    {Material::Paint, {236, 230, 218}, 1},     {Material::Paint, {162, 176, 156}, 2},
    {Material::Paint, {196, 160, 138}, 3},     {Material::Ceramic, {242, 242, 238}, 1},
    {Material::Ceramic, {234, 234, 226}, 2},
};
// The five materials the mood board shows.
inline constexpr Tex kBoardTextures[] = {kOakNatural, kTerrazzoGreen, kLinenOat, kTileGreen, kBrass};

// One article that can fill a product's place, with the price of one selling unit. Articles sold
// by the piece or the metre stop after unit and take the defaults, while packs, tins and boxes
// also state their wording and coverage.
struct Alternative {
  Tr name;
  const char* maker;
  const char* model;
  Tex texture;
  // Per selling unit, not per square metre: a floor at 39.5 per pack of 2.2 m² costs about 17.95
  // euros per m².
  double euros;                   // unit price
  const char* unit;               // what one unit is
  // Null texts mean that the unit needs no further wording, so test for null before using them. In
  // the product table they are set exactly where unit is a pack, tin or box.
  Tr sold_as = {nullptr, nullptr, nullptr};
  double coverage = 0;            // m² (or m) per unit; 0: none
  // Null whenever coverage is 0. Where it is set it equals the product's demand_unit, so demand
  // can be divided by coverage without converting.
  const char* coverage_unit = nullptr;
};

// One rectangle of a measured area. Its area times sign is added up over the rows, so openings and
// fixed furniture are entered as positive sizes with sign -1.
struct MeasureRow {
  Tr label;
  int sign;
  // Millimetres, while the plan rooms use metres. For a floor the second value is the other side
  // of the rectangle: 6200 by 5600 is 34.72 m².
  double length_mm, height_mm;
};

// A place to be filled in one room, with two or three alternatives and one choice per scheme. Its
// quantity has one of three sources: a fixed demand, measure rows, or pins on the plan.
struct Product {
  // Position in kRooms and kPlanRooms, from 0 to 4.
  int room;
  Tr name;
  const char* category;
  // 0.0 and none differ: the measured floors hold 0.0 together with rows, while none appears on
  // lamps and hooks, whose pins give the count.
  std::optional<double> demand;  // none: the plan pins count it
  const char* demand_unit;
  // In percent, on top of the net quantity. The living room floor is 33.88 m² net, 36.59 m² with 8
  // %, which is 16.6 packs of 2.2 m².
  double waste_pct;
  // Fixed at three places. Where only two are given, the third has null texts, price 0 and texture
  // 0, which is kOakNatural, so it looks valid by its texture alone.
  std::array<Alternative, 3> alts;
  // Loops over alts must stop here and not at the array's size, or they reach the blank third
  // entry.
  int alt_count;
  // Positions in alts, the first for "Warm oak" and the second for "Nordic light". Each must be
  // below alt_count. Two equal values, as for the curtains, mean that both schemes use the same
  // article.
  int chosen[2];  // per scheme
  // A span owns nothing. It can point at the row tables because they are constants that live as
  // long as the program; a temporary list would leave it dangling.
  std::span<const MeasureRow> rows = {};  // floors: measured in rows
  int pins = 1;                           // pins on the plan
  // Multiplied by pins for the total: the coat hooks have one pin that counts 6, while the
  // spotlights have six pins that count 1 each.
  int pin_count = 1;                      // the count each pin carries
};

// Shared by the first row of each floor, whose sizes repeat the room's rectangle in kPlanRooms in
// millimetres. Change a room in both places.
inline constexpr Tr kRowRoom = {"Room", "Rom", "Ambiente"};
// 34.72 m² less a hearth of 0.84 m² leaves 33.88 m².
inline constexpr MeasureRow kLivingRows[] = {{kRowRoom, 1, 6200, 5600},
                                             {{"Hearth", "Peisplate", "Base da lareira"}, -1, 1400, 600}};
// 15.12 m² less 2.4 m² under the units leaves 12.72 m².
inline constexpr MeasureRow kKitchenRows[] = {
    {kRowRoom, 1, 4200, 3600}, {{"Under base units", "Under benkeskap", "Sob os armários"}, -1, 4000, 600}};
// 17.48 m² less 0.72 m² leaves 16.76 m².
inline constexpr MeasureRow kBedroomRows[] = {
    {kRowRoom, 1, 4600, 3800}, {{"Built-in wardrobe", "Innebygd garderobe", "Armário embutido"}, -1, 600, 1200}};
// Two deductions: 6.72 m² less 0.81 and 0.09 leaves 5.82 m².
inline constexpr MeasureRow kBathroomRows[] = {
    {kRowRoom, 1, 2800, 2400},
    {{"Shower tray", "Dusjkar", "Base do box"}, -1, 900, 900},
    {{"Pipe boxing", "Rørkasse", "Shaft de tubulação"}, -1, 300, 300}};
// Has an added area as well as a deducted one: 8.4 m² plus 0.6 for the niche, less 2.07 for the
// stairs, gives 6.93 m².
inline constexpr MeasureRow kHallwayRows[] = {{kRowRoom, 1, 4200, 2000},
                                              {{"Coat niche", "Garderobenisje", "Nicho de casacos"}, 1, 1000, 600},
                                              {{"Stairs", "Trapp", "Escada"}, -1, 2300, 900}};

// The size in this text is also given as the number 2.2 in each alternative that uses it, so the
// two must change together. The same holds for the box texts below.
inline constexpr Tr kPack = {"Pack of 2.2 m²", "Pakke à 2,2 m²", "Caixa com 2,2 m²"};
// The text gives litres but the alternatives give 36 m² per tin, so one litre is taken to cover 4
// m².
inline constexpr Tr kTin = {"9 L tin", "Spann 9 L", "Lata de 9 L"};
// Four tiles of 60×60 cm or nine of 40×40 cm make up 1.44 m², which is why both formats share this
// text.
inline constexpr Tr kBox144 = {"Box of 1.44 m²", "Eske à 1,44 m²", "Caixa com 1,44 m²"};
inline constexpr Tr kBox1 = {"Box of 1 m²", "Eske à 1 m²", "Caixa com 1 m²"};
inline constexpr Tr kBox072 = {"Box of 0.72 m²", "Eske à 0,72 m²", "Caixa com 0,72 m²"};

// Grouped by room, but found by position: kSubjects points at 0, 8 and 18, and kRepricedProduct at
// 8, so a product inserted earlier moves them all. An article used in several rooms is written out
// each time with the same model, price and texture. An empty {} before the last numbers stands for
// no measure rows and is needed to reach the pin fields.
inline constexpr Product kProducts[] = {
    // Living room
    {0, {"Oak parquet, matt oiled", "Eikeparkett, matt oljet", "Taco de carvalho, óleo fosco"}, "flooring", 0.0,
     "m2", 8,
     {{{{"Natural oak plank 180 mm", "Naturell eikeplank 180 mm", "Régua de carvalho natural 180 mm"},
        "Orvik Tre", "OR-180N", kOakNatural, 39.5, "pack", kPack, 2.2, "m2"},
       {{"White-oiled oak plank", "Hvitoljet eikeplank", "Régua de carvalho oleado branco"},
        "Orvik Tre", "OR-180W", kOakWhite, 44, "pack", kPack, 2.2, "m2"},
       {{"Smoked oak plank", "Røkt eikeplank", "Régua de carvalho defumado"},
        "Sandal Gulv", "SG-SM20", kOakSmoked, 49, "pack", kPack, 2.2, "m2"}}},
     3, {0, 1}, kLivingRows},
    {0, {"Wall paint", "Veggmaling", "Tinta de parede"}, "paint_wall_finishes", 62.0, "m2", 5,
     {{{{"Clay, chalky matt", "Leire, kalkmatt", "Argila, fosco calcário"}, "Fargemo", "FM-LE07", kPaintClay, 78,
        "tin", kTin, 36, "m2"},
       {{"Warm white, matt", "Varm hvit, matt", "Branco quente, fosco"}, "Fargemo", "FM-VH01", kPaintWhite, 68,
        "tin", kTin, 36, "m2"},
       {{"Sage green, matt", "Salviegrønn, matt", "Verde sálvia, fosco"}, "Fargemo", "FM-SG12", kPaintSage, 72,
        "tin", kTin, 36, "m2"}}},
     3, {0, 1}},
    {0, {"Linen sofa, three seats", "Linsofa, tre seter", "Sofá de linho, três lugares"}, "furniture_ffe", 1.0,
     "each", 0,
     {{{{"Sofa in oatmeal linen", "Sofa i havrefarget lin", "Sofá em linho aveia"}, "Vevly", "VL-3S-OAT",
        kLinenOat, 2450, "each"},
       {{"Sofa in sage linen", "Sofa i salviegrønt lin", "Sofá em linho sálvia"}, "Vevly", "VL-3S-SAG", kLinenSage,
        2450, "each"},
       {{"Sofa in charcoal linen", "Sofa i koksgrått lin", "Sofá em linho grafite"}, "Vevly", "VL-3S-CHA",
        kLinenCharcoal, 2290, "each"}}},
     3, {0, 1}},
    {0, {"Coffee table", "Salongbord", "Mesa de centro"}, "furniture_ffe", 1.0, "each", 0,
     {{{{"Oval table, oak top", "Ovalt bord, eikeplate", "Mesa oval, tampo de carvalho"}, "Orvik Tre", "OR-T120",
        kOakNatural, 540, "each"},
       {{"Round table, terrazzo top", "Rundt bord, terrazzoplate", "Mesa redonda, tampo de terrazzo"},
        "Pietra Mora", "PM-R90", kTerrazzoLight, 690, "each"}}},
     2, {0, 1}},
    {0, {"Pendant lamp", "Pendellampe", "Pendente"}, "lighting", std::nullopt, "each", 0,
     {{{{"Brass dome pendant", "Kuppelpendel i messing", "Pendente cúpula de latão"}, "Lumika", "LU-D40-BR",
        kBrass, 320, "each"},
       {{"Opal glass globe", "Opalglasskule", "Globo de vidro opalino"}, "Lumika", "LU-G30-OP", kOpalGlass, 260,
        "each"}}},
     2, {0, 1}, {}, 2},
    {0, {"Curtains", "Gardiner", "Cortinas"}, "textiles_upholstery", 9.6, "m", 0,
     {{{{"Linen curtain, oatmeal", "Lingardin, havre", "Cortina de linho, aveia"}, "Vevly", "VL-CU-OAT",
        kLinenOat, 38, "m"},
       {{"Linen curtain, charcoal", "Lingardin, koksgrå", "Cortina de linho, grafite"}, "Vevly", "VL-CU-CHA",
        kLinenCharcoal, 38, "m"}}},
     2, {0, 0}},
    // Kitchen
    {1, {"Kitchen floor tiles", "Gulvflis kjøkken", "Piso da cozinha"}, "flooring", 0.0, "m2", 10,
     {{{{"Sand porcelain 60×60", "Sandfarget porselen 60×60", "Porcelanato areia 60×60"}, "Kerana", "KE-60-SND",
        kTileSand, 48, "box", kBox144, 1.44, "m2"},
       {{"Grey terrazzo tile 40×40", "Grå terrazzoflis 40×40", "Ladrilho de terrazzo cinza 40×40"}, "Pietra Mora",
        "PM-T40-GR", kTerrazzoGrey, 96, "box", kBox144, 1.44, "m2"},
       {{"Slate porcelain 60×60", "Skiferfarget porselen 60×60", "Porcelanato ardósia 60×60"}, "Kerana",
        "KE-60-SLT", kTileSlate, 52, "box", kBox144, 1.44, "m2"}}},
     3, {0, 1}, kKitchenRows},
    {1, {"Kitchen fronts", "Kjøkkenfronter", "Frentes da cozinha"}, "joinery_millwork", 14.0, "each", 0,
     {{{{"Oak veneer front", "Front i eikefiner", "Frente em lâmina de carvalho"}, "Snekkerlaget Vik", "SV-F60-EK",
        kOakNatural, 145, "each"},
       {{"Painted front, warm white", "Malt front, varm hvit", "Frente pintada, branco quente"},
        "Snekkerlaget Vik", "SV-F60-VH", kPaintWhite, 112, "each"},
       {{"Painted front, sage", "Malt front, salvie", "Frente pintada, sálvia"}, "Snekkerlaget Vik", "SV-F60-SG",
        kPaintSage, 118, "each"}}},
     3, {0, 1}},
    {1, {"Worktop", "Benkeplate", "Bancada"}, "tile_stone", 4.6, "m", 0,
     {{{{"Green terrazzo worktop", "Grønn terrazzobenkeplate", "Bancada de terrazzo verde"}, "Pietra Mora",
        "PM-W30-GN", kTerrazzoGreen, 450, "m"},
       {{"Light terrazzo worktop", "Lys terrazzobenkeplate", "Bancada de terrazzo claro"}, "Pietra Mora",
        "PM-W30-LT", kTerrazzoLight, 420, "m"},
       {{"Solid smoked oak worktop", "Massiv røkt eik", "Bancada de carvalho defumado maciço"}, "Orvik Tre",
        "OR-W40-SM", kOakSmoked, 310, "m"}}},
     3, {0, 1}},
    {1, {"Splashback tiles", "Flis over benk", "Revestimento da bancada"}, "tile_stone", 3.2, "m2", 10,
     {{{{"Glazed green tile 10×10", "Glasert grønn flis 10×10", "Azulejo verde esmaltado 10×10"}, "Kerana",
        "KE-10-GRN", kTileGreen, 64, "box", kBox1, 1, "m2"},
       {{"White gloss tile 10×10", "Hvit blank flis 10×10", "Azulejo branco brilhante 10×10"}, "Kerana",
        "KE-10-WHT", kTileWhite, 44, "box", kBox1, 1, "m2"}}},
     2, {0, 1}},
    {1, {"Kitchen tap", "Kjøkkenarmatur", "Torneira da cozinha"}, "sanitary_fittings", 1.0, "each", 0,
     {{{{"Brushed brass tap", "Armatur i børstet messing", "Torneira de latão escovado"}, "Kobberlund", "KL-K22-BR",
        kBrass, 380, "each"},
       {{"Brushed steel tap", "Armatur i børstet stål", "Torneira de aço escovado"}, "Kobberlund", "KL-K22-ST",
        kSteel, 290, "each"},
       {{"Matt black tap", "Matt sort armatur", "Torneira preta fosca"}, "Kobberlund", "KL-K22-BK", kBlack, 330,
        "each"}}},
     3, {0, 1}},
    {1, {"Ceiling spotlights", "Downlights", "Spots de teto"}, "lighting", std::nullopt, "each", 0,
     {{{{"Recessed spot, brass ring", "Innfelt spot, messingring", "Spot embutido, aro de latão"}, "Lumika",
        "LU-S8-BR", kBrass, 62, "each"},
       {{"Recessed spot, white", "Innfelt spot, hvit", "Spot embutido, branco"}, "Lumika", "LU-S8-WH", kSteel, 45,
        "each"}}},
     2, {0, 1}, {}, 6},
    // Main bedroom
    {2, {"Bedroom floor", "Gulv soverom", "Piso da suíte"}, "flooring", 0.0, "m2", 8,
     {{{{"Natural oak plank 180 mm", "Naturell eikeplank 180 mm", "Régua de carvalho natural 180 mm"},
        "Orvik Tre", "OR-180N", kOakNatural, 39.5, "pack", kPack, 2.2, "m2"},
       {{"White-oiled oak plank", "Hvitoljet eikeplank", "Régua de carvalho oleado branco"}, "Orvik Tre",
        "OR-180W", kOakWhite, 44, "pack", kPack, 2.2, "m2"}}},
     2, {0, 1}, kBedroomRows},
    {2, {"Wardrobe", "Garderobeskap", "Guarda-roupa"}, "joinery_millwork", 1.0, "each", 0,
     {{{{"Smoked oak wardrobe, three doors", "Garderobe i røkt eik, tre dører", "Guarda-roupa de carvalho defumado"},
        "Snekkerlaget Vik", "SV-G3-RE", kOakSmoked, 2980, "each"},
       {{"Painted wardrobe, warm white", "Malt garderobe, varm hvit", "Guarda-roupa pintado, branco quente"},
        "Snekkerlaget Vik", "SV-G3-VH", kPaintWhite, 2450, "each"}}},
     2, {0, 1}},
    {2, {"Upholstered headboard", "Polstret hodegavl", "Cabeceira estofada"}, "textiles_upholstery", 1.0, "each", 0,
     {{{{"Headboard, oatmeal linen", "Hodegavl, havrefarget lin", "Cabeceira, linho aveia"}, "Vevly", "VL-HB-OAT",
        kLinenOat, 640, "each"},
       {{"Headboard, sage linen", "Hodegavl, salviegrønt lin", "Cabeceira, linho sálvia"}, "Vevly", "VL-HB-SAG",
        kLinenSage, 640, "each"},
       {{"Headboard, charcoal linen", "Hodegavl, koksgrått lin", "Cabeceira, linho grafite"}, "Vevly", "VL-HB-CHA",
        kLinenCharcoal, 620, "each"}}},
     3, {0, 1}},
    {2, {"Bedside wall lamps", "Vegglamper ved sengen", "Arandelas de cabeceira"}, "lighting", std::nullopt, "each",
     0,
     {{{{"Brass wall lamp", "Vegglampe i messing", "Arandela de latão"}, "Lumika", "LU-W12-BR", kBrass, 210, "each"},
       {{"Matt black wall lamp", "Matt sort vegglampe", "Arandela preta fosca"}, "Lumika", "LU-W12-BK", kBlack, 180,
        "each"}}},
     2, {0, 1}, {}, 2},
    {2, {"Bedroom paint", "Maling soverom", "Tinta da suíte"}, "paint_wall_finishes", 44.0, "m2", 5,
     {{{{"Sage green, matt", "Salviegrønn, matt", "Verde sálvia, fosco"}, "Fargemo", "FM-SG12", kPaintSage, 72, "tin",
        kTin, 36, "m2"},
       {{"Warm white, matt", "Varm hvit, matt", "Branco quente, fosco"}, "Fargemo", "FM-VH01", kPaintWhite, 68,
        "tin", kTin, 36, "m2"}}},
     2, {0, 1}},
    // Bathroom
    {3, {"Bathroom floor tiles", "Gulvflis bad", "Piso do banheiro"}, "flooring", 0.0, "m2", 12,
     {{{{"Light terrazzo tile 20×20", "Lys terrazzoflis 20×20", "Ladrilho de terrazzo claro 20×20"}, "Pietra Mora",
        "PM-T20-LT", kTerrazzoLight, 88, "box", kBox072, 0.72, "m2"},
       {{"Slate porcelain 30×30", "Skiferfarget porselen 30×30", "Porcelanato ardósia 30×30"}, "Kerana", "KE-30-SLT",
        kTileSlate, 42, "box", kBox1, 1, "m2"}}},
     2, {0, 1}, kBathroomRows},
    {3, {"Bathroom wall tiles", "Veggflis bad", "Revestimento do banheiro"}, "tile_stone", 18.5, "m2", 10,
     {{{{"Sand glazed tile 15×15", "Sandfarget glasert flis 15×15", "Azulejo areia esmaltado 15×15"}, "Kerana",
        "KE-15-SND", kTileSand, 58, "box", kBox1, 1, "m2"},
       {{"White gloss tile 10×10", "Hvit blank flis 10×10", "Azulejo branco brilhante 10×10"}, "Kerana",
        "KE-10-WHT", kTileWhite, 44, "box", kBox1, 1, "m2"},
       {{"Glazed green tile 10×10", "Glasert grønn flis 10×10", "Azulejo verde esmaltado 10×10"}, "Kerana",
        "KE-10-GRN", kTileGreen, 64, "box", kBox1, 1, "m2"}}},
     3, {0, 1}},
    {3, {"Wall-hung WC", "Vegghengt toalett", "Vaso sanitário suspenso"}, "sanitaryware", 1.0, "each", 0,
     {{{{"Rimless wall-hung WC", "Kantløst vegghengt toalett", "Vaso suspenso sem aro"}, "Badlund", "BL-WC52",
        kCeramicWhite, 540, "each"},
       {{"Compact wall-hung WC", "Kompakt vegghengt toalett", "Vaso suspenso compacto"}, "Badlund", "BL-WC48",
        kCeramicWhite, 420, "each"}}},
     2, {0, 1}},
    {3, {"Vanity with basin", "Servant med skap", "Gabinete com cuba"}, "sanitaryware", 1.0, "each", 0,
     {{{{"Terrazzo basin on oak vanity", "Terrazzoservant på eikeskap", "Cuba de terrazzo em gabinete de carvalho"},
        "Pietra Mora", "PM-V80", kTerrazzoLight, 1350, "each"},
       {{"Ceramic basin, white vanity", "Porselensservant, hvitt skap", "Cuba de louça, gabinete branco"},
        "Badlund", "BL-V80-WH", kCeramicWhite, 890, "each"}}},
     2, {0, 1}},
    {3, {"Shower mixer", "Dusjarmatur", "Misturador do chuveiro"}, "sanitary_fittings", 1.0, "each", 0,
     {{{{"Brushed brass shower set", "Dusjsett i børstet messing", "Conjunto de latão escovado"}, "Kobberlund",
        "KL-D30-BR", kBrass, 560, "each"},
       {{"Matt black shower set", "Matt sort dusjsett", "Conjunto preto fosco"}, "Kobberlund", "KL-D30-BK", kBlack,
        480, "each"},
       {{"Brushed steel shower set", "Dusjsett i børstet stål", "Conjunto de aço escovado"}, "Kobberlund",
        "KL-D30-ST", kSteel, 420, "each"}}},
     3, {0, 1}},
    // Hallway
    {4, {"Hallway floor", "Gulv i gangen", "Piso do hall"}, "flooring", 0.0, "m2", 10,
     {{{{"Grey terrazzo tile 40×40", "Grå terrazzoflis 40×40", "Ladrilho de terrazzo cinza 40×40"}, "Pietra Mora",
        "PM-T40-GR", kTerrazzoGrey, 96, "box", kBox144, 1.44, "m2"},
       {{"Light terrazzo tile 40×40", "Lys terrazzoflis 40×40", "Ladrilho de terrazzo claro 40×40"}, "Pietra Mora",
        "PM-T40-LT", kTerrazzoLight, 96, "box", kBox144, 1.44, "m2"},
       {{"Slate porcelain 60×60", "Skiferfarget porselen 60×60", "Porcelanato ardósia 60×60"}, "Kerana",
        "KE-60-SLT", kTileSlate, 52, "box", kBox144, 1.44, "m2"}}},
     3, {0, 1}, kHallwayRows},
    {4, {"Coat hooks", "Knagger", "Ganchos para casacos"}, "hardware_ironmongery", std::nullopt, "each", 0,
     {{{{"Brass hook", "Knagg i messing", "Gancho de latão"}, "Kobberlund", "KL-H04-BR", kBrass, 24, "each"},
       {{"Matt black hook", "Matt sort knagg", "Gancho preto fosco"}, "Kobberlund", "KL-H04-BK", kBlack, 18,
        "each"}}},
     2, {0, 1}, {}, 1, 6},
    {4, {"Ceiling lights", "Taklamper", "Luminárias de teto"}, "lighting", std::nullopt, "each", 0,
     {{{{"Brass ceiling light", "Taklampe i messing", "Plafon de latão"}, "Lumika", "LU-C30-BR", kBrass, 210, "each"},
       {{"Opal ceiling light", "Opal taklampe", "Plafon opalino"}, "Lumika", "LU-C30-OP", kOpalGlass, 160, "each"}}},
     2, {0, 1}, {}, 2},
};

// ---- the presentation and the board -----------------------------------------------

inline constexpr Tr kPresentationSet = {"Material choices", "Materialvalg", "Escolha de materiais"};
// Each subject shows one product: round 1 its first alternative, round 2 the
// one the client now leans to.
struct Subject {
  Tr label;
  // Counted from 0 over the whole product table, not within a room.
  int product;  // index into kProducts
  // Positions in the product's alts, round 1 first. The living room floor goes from 2, smoked oak,
  // to 0, natural oak.
  int round_alts[2];
};
// All three subjects end on alternative 0, which is also the choice of the first scheme for these
// products.
inline constexpr Subject kSubjects[] = {
    {{"Living room floor", "Gulv i stuen", "Piso da sala"}, 0, {2, 0}},
    {{"Kitchen worktop", "Benkeplate", "Bancada da cozinha"}, 8, {2, 0}},
    {{"Bathroom wall tiles", "Veggflis på badet", "Revestimento do banheiro"}, 18, {1, 0}},
};
// Position 0 is round 1 here, in round_alts and in the fees, so a third round has to be added to
// all of them.
inline constexpr Tr kRounds[2] = {{"Round 1", "Runde 1", "Rodada 1"}, {"Round 2", "Runde 2", "Rodada 2"}};
// The wording fits the living room floor, whose first round shows smoked oak and whose second
// shows natural oak. Changing that subject's alternatives would make the notes untrue.
inline constexpr Tr kCellNotes[2] = {
    {"Client found the smoked oak too dark", "Kunden syntes røkt eik ble for mørkt",
     "A cliente achou o carvalho defumado escuro demais"},
    {"Preferred: lighter oak, matt oiled", "Foretrukket: lysere eik, matt oljet",
     "Preferido: carvalho mais claro, óleo fosco"}};
// In euros like the product prices: 850 gives 731 GBP, 9860 NOK or 5015 BRL.
inline constexpr double kRoundFeeEuros[2] = {850, 600};
inline constexpr const char* kRoundDelivered = "2026-10-08";

inline constexpr Tr kBoard = {"Mood board", "Stemningsbrett", "Painel de inspiração"};
inline constexpr Tr kBoardNotes[3] = {
    {"Calm, warm materials with a touch of green", "Rolige, varme materialer med et snev av grønt",
     "Materiais calmos e quentes com um toque de verde"},
    {"Keep the original fireplace", "Behold den gamle peisen", "Manter a lareira original"},
    {"Brass details in kitchen and bath", "Messingdetaljer på kjøkken og bad",
     "Detalhes em latão na cozinha e no banheiro"}};

// ---- the plan ------------------------------------------------------------------------

inline constexpr Tr kDrawing = {"Plans, ground and first floor", "Plantegning 1. og 2. etasje",
                                "Plantas do térreo e do pavimento superior"};

// ---- schedule and tasks ---------------------------------------------------------------

// The project year: works start on the data date; the schedule's template
// is applied on that day.
inline constexpr const char* kDataDate = "2026-11-16";
// The same day as kDataDate with a time in UTC. Move both together.
inline constexpr const char* kDataDateTime = "2026-11-16T07:30:00Z";
// The planned starts, durations and progress below each have seven entries, one per activity in
// this template's order. Another template would need all three rewritten, and the schedule_item
// values of the tasks too.
inline constexpr const char* kTemplate = "fitout";
// Planned starts by the template's activity order (none: as soon as possible).
inline constexpr const char* kPlannedStarts[] = {"2026-11-16", nullptr, "2026-12-07", nullptr,
                                                 "2027-01-04", nullptr, nullptr};
inline constexpr Tr kBaseline = {"Contract programme", "Kontraktsplan", "Cronograma contratual"};
// After the baseline: demolition and plastering take longer than planned,
// and the first activities are under way.
inline constexpr int64_t kDurationsAfterBaseline[] = {5, 10, 10, 8, 9, 7, 0};
// Fractions from 0 to 1, not percent. With a duration of 5, the first entry, 0.6, stands for 3
// done.
inline constexpr double kProgress[] = {0.6, 0.1, 0, 0, 0, 0, 0};
struct Holiday {
  const char* date;
  Tr label;
};
// The gap on 26 and 27 December is a weekend. The site is thus closed from 24 December through
// Sunday 3 January, and the planned start on 4 January is the first Monday after it.
inline constexpr Holiday kHolidays[] = {
    {"2026-12-24", {"Christmas Eve", "Julaften", "Véspera de Natal"}},
    {"2026-12-25", {"Christmas Day", "1. juledag", "Natal"}},
    {"2026-12-28", {"Site closed", "Byggeplassen stengt", "Obra fechada"}},
    {"2026-12-29", {"Site closed", "Byggeplassen stengt", "Obra fechada"}},
    {"2026-12-30", {"Site closed", "Byggeplassen stengt", "Obra fechada"}},
    {"2026-12-31", {"New Year's Eve", "Nyttårsaften", "Véspera de Ano-Novo"}},
    {"2027-01-01", {"New Year's Day", "1. nyttårsdag", "Ano-Novo"}},
};

// The trailing schedule_item may be left out, but assignee and priority come before it, so they
// must be written as nullptr when empty.
struct Task {
  int list;
  Tr title;
  const char* due;
  const char* priority;  // none: normal
  // Set by hand and not derived from the due date: booking the electrician is done although it
  // falls due after the data date.
  bool done;
  const char* assignee;
  // Counted from 0 in template order, so 6 is the last activity. -1 means no link and must be
  // tested before it is used as an index.
  int schedule_item = -1;  // index of the template activity it belongs to
};
// Task::list is a position here. The tasks of the second list have no assignee.
inline constexpr Tr kTaskLists[2] = {{"Site visits and orders", "Befaringer og bestillinger", "Visitas e pedidos"},
                                     {"Client decisions", "Beslutninger fra kunden", "Decisões da cliente"}};
inline constexpr Task kTasks[] = {
    {0, {"Measure the kitchen", "Mål opp kjøkkenet", "Medir a cozinha"}, "2026-11-06", nullptr, true, "Marte"},
    {0, {"Order tile samples", "Bestill flisprøver", "Pedir amostras de revestimento"}, "2026-11-13", "high", true,
     "Marte"},
    {0, {"Book the electrician", "Bestill elektriker", "Agendar o eletricista"}, "2026-11-27", "high", true, "Jonas",
     2},
    {0, {"Order oak flooring", "Bestill eikeparkett", "Encomendar o piso de carvalho"}, "2027-01-08", "high", false,
     "Marte", 5},
    {0, {"Site visit after first fix", "Befaring etter grovinstallasjon", "Visita após as instalações"},
     "2027-01-15", nullptr, false, "Jonas", 3},
    {0, {"Order kitchen fronts", "Bestill kjøkkenfronter", "Encomendar as frentes da cozinha"}, "2027-01-22", nullptr,
     false, "Marte"},
    {0, {"Snagging walk-through", "Mangelbefaring", "Vistoria final"}, "2027-03-05", nullptr, false, "Jonas", 6},
    {1, {"Confirm paint colours", "Avklar veggfarger", "Confirmar as cores das paredes"}, "2026-12-11", "high",
     false, nullptr},
    {1, {"Choose the bathroom tiles", "Velg flis til badet", "Escolher o revestimento do banheiro"}, "2027-01-08",
     nullptr, false, nullptr},
    {1, {"Approve the lighting plan", "Godkjenn lysplanen", "Aprovar o projeto de iluminação"}, "2027-02-05",
     nullptr, false, nullptr},
};

// ---- the permit case --------------------------------------------------------------------

inline constexpr Tr kPermitCase = {"Terrace extension", "Utvidelse av terrasse", "Ampliação do terraço"};
// An identifier, not a text to show, so it is the same in all three languages.
inline constexpr const char* kCaseType = "ett_trinn_med_ansvar";
// Exactly 21 days before the application date. The cover letter also spells this date out in each
// language, so a change here has to be made there too.
inline constexpr const char* kNeighbourNotice = "2026-09-28";
// Equals the date of the first entry in kCorrespondence, which records the sending.
inline constexpr const char* kApplicationSubmitted = "2026-10-19";
inline constexpr Tr kSections[3] = {{"Drawings", "Tegninger", "Desenhos"},
                                    {"Neighbours", "Naboer", "Vizinhos"},
                                    {"Application", "Søknad", "Requerimento"}};
// One document place in the permit case, filed under a section by its position in kSections.
struct Slot {
  int section;
  Tr title;
  const char* status;
  // Stored beside status and must agree with it: true for submitted and approved, false for draft
  // and needs_revision.
  bool done;
};
// Rows are grouped by section, but the two constants below count over the whole table, so a new
// slot in an early section moves them.
inline constexpr Slot kSlots[] = {
    {0, {"Site plan", "Situasjonsplan", "Planta de situação"}, "submitted", true},
    {0, {"Facade drawings", "Fasadetegninger", "Fachadas"}, "submitted", true},
    {0, {"Floor plan", "Plantegning", "Planta baixa"}, "draft", false},
    {1, {"Neighbour notice receipts", "Kvittering for nabovarsel", "Comprovantes de notificação"}, "approved", true},
    {2, {"Cover letter", "Følgebrev", "Carta de apresentação"}, "draft", false},
    {2, {"Declaration of responsibility", "Erklæring om ansvarsrett", "Declaração de responsabilidade"},
     "needs_revision", false},
};
// The site plan, first row of kSlots.
inline constexpr int kAttachmentSlot = 0;
// The cover letter, fifth row of kSlots, whose text is kLetter.
inline constexpr int kDocumentSlot = 4;
inline constexpr Tr kKommune = {"Bærum municipality, building control", "Bærum kommune, byggesak",
                                "Prefeitura de Bærum, licenciamento"};
struct Letter {
  // "out" for what is sent, "in" for what is received.
  const char* direction;
  const char* date;
  Tr note;
};
// Oldest first. The case number is part of the note, so it has to be changed in all three
// translations.
inline constexpr Letter kCorrespondence[] = {
    {"out", "2026-10-19",
     {"Application sent with drawings and neighbour receipts", "Søknad sendt med tegninger og nabokvitteringer",
      "Requerimento enviado com desenhos e comprovantes"}},
    {"in", "2026-10-26",
     {"Receipt confirmed, case no. 26/4711", "Mottak bekreftet, saksnr. 26/4711",
      "Recebimento confirmado, processo nº 26/4711"}},
};
inline constexpr Tr kOverlayLayer = {"Review comments", "Kommentarer", "Comentários"};
// The 24 m² also stand in the first paragraph of the cover letter, and the 4 m of the note below
// in its second. The drawing and the letter contradict each other if only one is changed.
inline constexpr Tr kOverlayText = {"New terrace, 24 m²", "Ny terrasse, 24 m²", "Novo terraço, 24 m²"};
inline constexpr Tr kOverlayNote = {"Check the 4 m distance to the boundary", "Kontroller 4 m avstand til grensen",
                                    "Verificar o recuo de 4 m até a divisa"};

// The site plan sheet.
inline constexpr Tr kSitePlanTitle = {"Site plan", "Situasjonsplan", "Planta de situação"};
inline constexpr Tr kSitePlanHouse = {"Existing house", "Eksisterende bolig", "Casa existente"};
inline constexpr Tr kSitePlanTerrace = {"New terrace", "Ny terrasse", "Novo terraço"};
// Matches the street in each language's client address, so it changes with kLanguages.
inline constexpr Tr kSitePlanRoad = {"Solberg Lane", "Solbergveien", "Rua das Figueiras"};
inline constexpr Tr kSitePlanBoundary = {"Plot boundary", "Tomtegrense", "Divisa do lote"};
inline constexpr Tr kScaleWord = {"Scale", "Målestokk", "Escala"};
inline constexpr Tr kDrawingNoWord = {"Drawing no.", "Tegningsnr.", "Desenho nº"};

// The cover letter on its slot: a heading and three paragraphs.
inline constexpr Tr kLetterTitle = {"Cover letter", "Følgebrev", "Carta de apresentação"};
// Entry 0 is the heading, 1 to 3 the paragraphs. Long texts are split into adjacent literals that
// the compiler joins, so the space at the end of a part is needed. A comma lost between two
// translations would join them as well and leave the last language null.
inline constexpr Tr kLetter[4] = {
    {"Application for a terrace extension", "Søknad om utvidelse av terrasse",
     "Requerimento de ampliação do terraço"},
    {"We apply on behalf of the owners for permission to extend the terrace on the south side of the house by 24 m².",
     "Vi søker på vegne av eierne om tillatelse til å utvide terrassen på sørsiden av boligen med 24 m².",
     "Requeremos, em nome dos proprietários, licença para ampliar em 24 m² o terraço na fachada sul da casa."},
    {"The terrace keeps a distance of 4 m to the plot boundary. The neighbours were notified on 28 September "
     "2026 and have raised no objections.",
     "Terrassen holder 4 m avstand til tomtegrensen. Naboene ble varslet 28. september 2026 og har ikke kommet "
     "med merknader.",
     "O terraço mantém o recuo de 4 m até a divisa. Os vizinhos foram notificados em 28 de setembro de 2026 e "
     "não apresentaram objeções."},
    {"Site plan, facade drawings and the neighbour receipts are enclosed.",
     "Situasjonsplan, fasadetegninger og kvitteringer for nabovarsel er vedlagt.",
     "Seguem anexos a planta de situação, as fachadas e os comprovantes de notificação."},
};

// ---- settings ---------------------------------------------------------------------------

inline constexpr const char* kProjectNo = "2026-014";
inline constexpr const char* kDocumentNo = "VS-A-101";
// One issue of the drawing set. The status is an identifier, while the change is translated.
struct Revision {
  const char* letter;
  const char* date;
  Tr change;
  const char* status;
};
// Oldest first, so the last row is the current revision. Both dates lie before the data date.
inline constexpr Revision kRevisions[] = {
    {"A", "2026-10-05", {"First issue", "Første utgave", "Primeira emissão"}, "for_comment"},
    {"B", "2026-11-09", {"Terrace and kitchen island added", "Terrasse og kjøkkenøy lagt til",
                         "Terraço e ilha da cozinha incluídos"},
     "for_approval"},
};
// In percent, as is the contingency below: 12 means 12 % and not a factor.
inline constexpr double kMarkupPct = 12;
inline constexpr double kContingencyPct = 5;

// The first approval is superseded when the worktop's supplier raises its
// price and the client approves again.
inline constexpr Tr kApprovalNotes[2] = {
    {"Approved at the design meeting", "Godkjent på designmøtet", "Aprovado na reunião de projeto"},
    {"Approved again after the worktop price rise", "Godkjent på nytt etter prisøkning på benkeplaten",
     "Aprovado novamente após o reajuste da bancada"}};
// Position in kProducts, so it moves with that table, like the subject that shows the same
// worktop.
inline constexpr int kRepricedProduct = 8;  // the worktop, its first alternative
// Replaces the 450 euros of the table, a rise of 4 %. It must differ from that price, also after
// conversion and rounding, or there is no rise for the second approval to follow.
inline constexpr double kRepricedEuros = 468;

}  // namespace mosk::example_tool
