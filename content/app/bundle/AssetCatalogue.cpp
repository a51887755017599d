/*
 * Generates the source text that goes with the catalogue: class declarations, the declaration of
 * the class holding the constants, and the C++ bodies that fill them. All three results are plain
 * string concatenation over the same asset list, in list order. They have to be made from one list
 * and one sound setting, because the bodies refer to classes and setters that the declarations
 * introduce.
 */
#include "AssetCatalogue.h"

namespace qz::content {

namespace {

const char* baseClassOf(AssetKind k) {
  switch (k) {
    case AssetKind::Picture: return "pryle.display.Bitmap";
    case AssetKind::Sound: return "pryle.media.Sound";
    case AssetKind::Font: return "pryle.text.Font";
    case AssetKind::Binary: return "pryle.utils.ByteArray";
  }
  // Reached only by a value outside the enumeration, as the switch covers all four kinds.
  return "Object";
}

// Only sounds can be left out. The setting has to match bindSoundClasses in buildAppSwf, or the
// SWF would bind sound classes that were never declared.
bool declared(const AppAsset& a, bool withSoundClasses) { return a.kind != AssetKind::Sound || withSoundClasses; }
bool isFont(const AppAsset& a) { return a.kind == AssetKind::Font; }
// The generated C++ name of an asset class: "$" is no C++ identifier character.
std::string cppName(const AppAsset& a) {
  std::string fn = a.className;
  for (char& c : fn) c = c == '$' ? '_' : c;
  return fn;
}
// This constant belongs to AppConfig and contains a dot, so it cannot serve as an AssetFactory
// member; assetBodies assigns it in AppConfig_cinit instead.
constexpr const char* kCustomBackground = "AppConfig.CustomBackground";

}  // namespace

std::string assetDeclarations(const std::vector<AppAsset>& assets, bool withSoundClasses) {
  std::string out =
      "// The application's embedded asset classes, written by the bundle tool from its catalogue: each\n"
      "// extends the class of its kind and only calls that class's constructor; the root SWF binds it\n"
      "// to its character.\npackage {\n";
  for (const AppAsset& a : assets) {
    if (declared(a, withSoundClasses)) out += "  public class " + a.className + " extends " + baseClassOf(a.kind) + " {}\n";
  }
  return out + "}\n";
}

// The flag is unnamed because it changes nothing here: sound constants are declared even when
// their classes are not, so code that mentions them still resolves.
std::string assetFactoryDeclaration(const std::vector<AppAsset>& assets, bool) {
  std::string out =
      "// The catalogue of the embedded assets: a constant per asset holding its class, and the two\n"
      "// font classes. Written by the bundle tool from its catalogue.\npackage utils {\n"
      "  [ClassInit]\n  public class AssetFactory {\n";
  for (const AppAsset& a : assets) {
    if (!isFont(a) && a.constant != kCustomBackground) out += "    public static const " + a.constant + ":Class;\n";
  }
  // Fonts become instance variables, not static constants, which is why assetBodies sets them in
  // the constructor.
  for (const AppAsset& a : assets) {
    if (isFont(a)) out += "    public var " + a.constant + ":Class;\n";
  }
  return out + "    public function AssetFactory();\n  }\n}\n";
}

// Emits the includes first, then one constructor per declared class, then the initialisers that
// look the classes up. The C++ identifiers use cppName, while the lookups keep the real name with
// its "$": a class a_png$0f1 gets the function a_png_0f1_ctor but is looked up as "a_png$0f1".
std::string assetBodies(const std::vector<AppAsset>& assets, bool withSoundClasses) {
  std::string out =
      "// Bodies of the asset classes and of the catalogue, written by the bundle tool.\n"
      "#include \"app/AssetFactory.h\"\n#include \"app/AppConfig.h\"\n";
  for (const AppAsset& a : assets) {
    if (declared(a, withSoundClasses)) out += "#include \"app/" + cppName(a) + ".h\"\n";
  }
  out += "\nnamespace qz::abc_app {\nusing namespace as;\n\n"
         "namespace {\nClassClosure* assetClass(AotBody& cx, PoolName n) { return valueObject(cx.lex(n))->asClassClosure(); }\n"
         "}  // namespace\n\n";
  out += "// Each asset class only calls its base class's constructor with that constructor's defaults.\n";
  for (const AppAsset& a : assets) {
    if (!declared(a, withSoundClasses)) continue;
    std::string fn = cppName(a);
    out += "void " + fn + "_ctor(" + fn + " self, MethodEnv* env) { AotBody(env).constructSuper(self); }\n";
  }
  out += "\n// The catalogue's constants; a class the block leaves out stays null.\nvoid AssetFactory_cinit(ClassClosure* cls, MethodEnv* env) {\n  AotBody cx(env);\n  AssetFactoryClass self(cls);\n";
  for (const AppAsset& a : assets) {
    // Fonts and the custom background are assigned further down; undeclared sounds are skipped
    // because there is no class to look up.
    if (isFont(a) || a.constant == kCustomBackground || !declared(a, withSoundClasses)) continue;
    out += "  self." + a.constant + "(assetClass(cx, \"" + a.className + "\"_name));\n";
  }
  out += "}\n\nvoid AssetFactory_ctor(AssetFactory self, MethodEnv* env) {\n  AotBody cx(env);\n";
  for (const AppAsset& a : assets) {
    if (isFont(a)) out += "  self." + a.constant + "(assetClass(cx, \"" + a.className + "\"_name));\n";
  }
  out += "}\n\n// The build's custom background picture.\nvoid AppConfig_cinit(ClassClosure* self, MethodEnv* env) {\n";
  // With no such asset in the list the loop adds nothing, and AppConfig_cinit comes out with an
  // empty body.
  for (const AppAsset& a : assets) {
    if (a.constant == kCustomBackground) out += "  AotBody cx(env);\n  AppConfigClass(self).CustomBackground(assetClass(cx, \"" + a.className + "\"_name));\n";
  }
  return out + "}\n\n}  // namespace qz::abc_app\n";
}

}  // namespace qz::content
