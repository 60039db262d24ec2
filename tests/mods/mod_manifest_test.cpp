// manifest.toml reading: one fixture per message and per format-version gate, the format versions that
// unlock each facility, and MIPS LUI/ORI guards made by the guest assembler.
#include "mods/mod_packages_detail.h"
#include "tests/mods/mod_test_util.h"

#include <gtest/gtest.h>

using namespace KorvalithV4;
using mod_test::ScratchDir;

namespace {

// Contents of both the payload and the patch file. Turned into a string it has four bytes, without
// the closing zero, and that is the overlay size expected further down.
const char k_payload[] = "DATA";

// Builds the top-level keys that open a manifest. It has to come first in a fixture, because in
// TOML a bare key after a table header belongs to that table. Nothing is checked or escaped here,
// so cases can pass version 0 or 10, a malformed id or an empty name and leave the refusal to the
// reader.
std::string head(int version, const std::string &id = "demo", const std::string &ver = "1.0.0",
                 const std::string &name = "Demo")
{
    return "format_version = " + std::to_string(version) + "\nid = \"" + id + "\"\nversion = \"" + ver +
           "\"\nname = \"" + name + "\"\n";
}

// @DISC@ is filled in by read_fixture. Disc overlays in a feature package need this digest on each
// target, so fixtures with an accepted overlay use this form.
const std::string k_target = "[[target]]\ngame_id = \"VDRF-00001\"\ndisc_sha256 = \"@DISC@\"\n";
// Has no digest, which is enough for manifests without overlays. The case "overlay disc digest"
// uses it to break the digest rule.
const std::string k_plain_target = "[[target]]\ngame_id = \"VDRF-00001\"\n";
// Two features; "a" owns an integer option n (0..10), m (0..10), s (0..9 step 3) and a boolean flag.
const std::string k_features = R"(
[[feature]]
id = "a"
name = "A"
[[feature]]
id = "b"
name = "B"
[[option]]
feature = "a"
id = "n"
label = "N"
type = "integer"
min = 0
max = 10
default = 2
[[option]]
feature = "a"
id = "m"
label = "M"
type = "integer"
min = 0
max = 10
default = 4
[[option]]
feature = "a"
id = "s"
label = "S"
type = "integer"
min = 0
max = 9
step = 3
default = 0
[[option]]
feature = "a"
id = "flag"
label = "Flag"
type = "boolean"
)";
// A legacy package's integer option.
const std::string k_legacy_option = R"(
[[option]]
id = "n"
label = "N"
type = "integer"
min = 0
max = 10
default = 2
)";

// Wraps a body in a patch owned by feature a, so the body may name the options n, m, s and flag.
// The newline is added here, so a body can end right after a value or an inline table and another
// table can still follow.
std::string patch(const std::string &body) { return "[[patch]]\nfeature = \"a\"\n" + body + "\n"; }
// What is added to this text must start with a table header, since a bare key here would fall into
// the last option, flag. That is why fixtures that need more top-level keys, such as prepare,
// spell out head, target and features.
std::string fv(int v) { return head(v) + k_target + k_features; }  // feature-style at version v

// One broken manifest and the error it must give. The reader reports a single message, so a
// fixture has to pass the checks that come before the one it aims at; moving a check in the reader
// can change which message a case gets.
struct Case {
    const char *label;
    // May hold @SHA@, @SHAUP@ and @DISC@, which read_fixture fills in before writing the file.
    std::string text;
    // May hold @DIR@, which the test replaces by the scratch folder, as in the two "cannot open"
    // cases.
    std::string message;  // what follows "<path>: "
};

// The table goes from the header through features, resources, constraints, patches and overlays to
// derived discs. A version gate is tested with the version just below it: resources at 4 when they
// need 5, constraints at 2 when they need 3. When a gate moves, the fixture's version must move
// along, or the case will stop at another rule or none.
std::vector<Case> message_cases()
{
    // Offset 0 keeps the shared patch body inside one sector. The two crossing cases give their
    // own offsets: 2350 plus 3 bytes ends at 2353, past a raw sector of 2352, and 2046 plus 3 ends
    // at 2049, past the 2048 bytes of user data.
    const std::string disc = "target = \"disc_user\"\noffset = 0\n";
    // The address is a multiple of 4, as a MIPS instruction pair needs; the misaligned case writes
    // its own, ending in 2, for the same bytes. The address space case does likewise: 0xFFFFFFFD
    // plus 4 bytes ends at 0x100000001, beyond 32 bits.
    const std::string main = "target = \"main_exe\"\naddress = 0x80010000\n";
    // The bytes are in little-endian order: 3412083c is the word 0x3C081234, whose register field
    // holds 8 for t0, and 7856 0835 is 0x35085678. The unlinked case turns the 08 of the first
    // word into 00, so the LUI writes register 0 while the ORI still reads t0. Blanks between the
    // digits are allowed.
    const std::string lui_ori = "expected = \"3412083c 7856 0835\"\n";  // lui t0,0x1234 ; ori t0,t0,0x5678
    // Complete in itself, so that a when_feature line can be appended. Cases with a bad offset,
    // file or hash write the whole table again, because TOML does not allow a key to be given
    // twice in one table.
    const std::string overlay = "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"p.bin\"\n"
                                "sha256 = \"@SHA@\"\n";
    // Has no format, size or hash; cases append the key they test. Given twice at version 5 it
    // breaks the rule on duplicate ids, so a single copy has to pass.
    const std::string resource = "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"R\"\n";
    // Carries no condition, so cases can append when_option, when_value or when. The package it
    // names need not exist: reading a manifest looks at the form of the id, and refuses the
    // package's own id, demo.
    const std::string requirement = "[[requirement]]\nfeature = \"a\"\npackage = \"other\"\nrequires_feature = \"x\"\n";
    // The file d.vcdiff is written by read_fixture and its contents match @SHA@, so the patch file
    // itself gives no error. A feature package refuses the table as a whole, which is why the
    // other cases build on a manifest without features.
    const std::string derived = "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"@SHA@\"\noutput_size = 10\n"
                                "output_sha256 = \"@SHA@\"\n";
    const std::string fields = "[[patch.fields]]\n";
    // Several rows sit just past a limit. The version of 32 bytes is the six of 1.0.0- plus 26,
    // and 33 brackets exceed a depth of 32. Cut to 32 bits, 4294967297 would become 1 and pass as
    // version 1. Option n goes from 0 to 10, so addend 250 reaches 260, above the 255 of u8, and
    // addend -1 reaches -1. Offset 8796093022208 divided by 2048 is sector 4294967296, one more
    // than 32 bits hold. The defaults 4 for m and 2 for n break a nondecreasing m, n.
    return {
        // Header.
        {"not UTF-8", head(1) + "author = 'caf\xe9'\n" + k_plain_target, "file is not valid UTF-8"},
        {"nested too deep", head(1) + "deep = " + std::string(33, '[') + std::string(33, ']') + "\n" + k_plain_target,
         "arrays and tables are nested more than 32 deep"},
        {"brackets in strings and comments do not nest",
         head(1) + "author = \"" + std::string(40, '[') + "\" # " + std::string(40, '{') + "\nlicense = '''" +
             std::string(40, '[') + "'''\n" + k_plain_target + "[[target]]\ngame_id = \"\"\n",
         "target game_id is empty"},
        {"duplicate link", head(1) + "author_link = [{name=\"x\", url=\"https://a\"}, {name=\"x\", url=\"https://b\"}]\n" +
                               k_plain_target, "empty or duplicate author link name"},
        {"link url", head(1) + "author_link = [{name=\"x\", url=\"ftp://a\"}]\n" + k_plain_target,
         "author link URL must use http or https"},
        {"source url", head(1) + "source_url = \"HTTPS://x\"\n" + k_plain_target, "source URL must use http or https"},
        {"channel", head(1) + "channel = \"beta\"\n" + k_plain_target, "channel must be stable, experimental or developer"},
        {"format 0", head(0) + k_plain_target, "unsupported format_version"},
        {"format 10", head(10) + k_plain_target, "unsupported format_version"},
        {"format 2^32+1", head(1).replace(0, 18, "format_version = 4294967297") + k_plain_target,
         "unsupported format_version"},
        {"package id", head(1, "Demo") + k_plain_target, "invalid package id"},
        {"semver", head(1, "demo", "1.0") + k_plain_target, "invalid semantic version"},
        {"version with a slash", head(1, "demo", "1.0.0-a/b") + k_plain_target, "invalid semantic version"},
        {"version of 32 bytes", head(1, "demo", "1.0.0-" + std::string(26, 'a')) + k_plain_target,
         "invalid semantic version"},
        {"name", head(1, "demo", "1.0.0", "") + k_plain_target, "package name is empty"},
        {"resolver", head(1) + "resolver = \"lua\"\n" + k_plain_target, "resolver must be declarative or builtin:<id>"},
        {"save", head(1) + "save_compatibility = \"none\"\n" + k_plain_target,
         "save_compatibility must be shared or isolated"},
        {"prepare below 9", head(8) + "prepare = \"p\"\n" + k_plain_target,
         "media preparation requires format_version 9 and a valid provider id"},
        {"prepare id", head(9) + "prepare = \"P\"\n" + k_plain_target,
         "media preparation requires format_version 9 and a valid provider id"},
        {"target game", head(1) + "[[target]]\ngame_id = \"\"\n", "target game_id is empty"},
        {"no target", head(1), "package has no [[target]] entries"},
        {"dependency", head(1) + k_plain_target + "[[dependency]]\nid = \"Bad\"\n", "invalid dependency id"},
        {"conflict", head(1) + "conflicts = [\"ok\", \"Bad\"]\n" + k_plain_target, "invalid conflict id"},
        // Features and options.
        {"feature channel below 6", head(5) + k_plain_target + "[[feature]]\nid = \"a\"\nname = \"A\"\nchannel = \"stable\"\n",
         "per-feature channel requires format_version 6"},
        {"feature channel", head(6) + k_plain_target + "[[feature]]\nid = \"a\"\nname = \"A\"\nchannel = \"beta\"\n",
         "channel must be stable, experimental or developer"},
        {"duplicate feature", head(1) + k_plain_target + "[[feature]]\nid = \"a\"\nname = \"A\"\n[[feature]]\nid = \"a\"\nname = \"B\"\n",
         "invalid or duplicate feature id"},
        {"feature name", head(1) + k_plain_target + "[[feature]]\nid = \"a\"\nname = \"\"\n", "feature name is empty"},
        {"no features", head(1) + "feature = []\n" + k_plain_target, "package has no [[feature]] entries"},
        {"option feature", fv(1) + "[[option]]\nfeature = \"zz\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n",
         "option references unknown feature"},
        {"duplicate option", fv(1) + "[[option]]\nfeature = \"a\"\nid = \"n\"\nlabel = \"O\"\ntype = \"boolean\"\n",
         "invalid or duplicate option id"},
        {"boolean default", fv(1) + "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\ndefault = \"True\"\n",
         "boolean default must be true or false"},
        {"choice default", fv(1) + "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"choice\"\ndefault = \"z\"\n"
                                   "choice = [{value = \"x\", label = \"X\"}]\n", "choice default is not declared"},
        {"choice value of 128 bytes",
         fv(1) + "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"choice\"\ndefault = \"x\"\n"
                 "choice = [{value = \"x\", label = \"X\"}, {value = \"" + std::string(128, 'v') + "\", label = \"V\"}]\n",
         "choice value is longer than 127 bytes"},
        {"integer default", fv(1) + "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
                                    "step = 3\ndefault = 10\n", "invalid integer bounds/default"},
        {"integer step", fv(1) + "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
                                 "step = 0\ndefault = 0\n", "invalid integer bounds/default"},
        {"option type", fv(1) + "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"float\"\n", "unknown option type"},
        {"disabled_by itself", fv(1) + "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\ndisabled_by = \"o\"\n",
         "option disabled_by references itself"},
        {"disabled_by integer", fv(1) + "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\ndisabled_by = \"n\"\n",
         "option disabled_by must name a boolean option in the same feature"},
        // Resources.
        {"resources below 5", fv(4) + resource, "resources require format_version 5"},
        {"verified below 8", fv(7) + resource + "sha256 = \"@SHA@\"\nsize = 4\n", "verified media requires format_version 8"},
        {"verified size", fv(8) + resource + "sha256 = \"@SHA@\"\nsize = 536870913\n", "invalid verified media identity or format"},
        {"verified folder", fv(8) + resource + "format = \"folder\"\nsha256 = \"@SHA@\"\nsize = 4\n",
         "invalid verified media identity or format"},
        {"bindings below 9", fv(8) + resource + "input_only = true\n", "source bindings require format_version 9"},
        {"hidden below 9", fv(8) + resource + "hidden = true\n", "source bindings require format_version 9"},
        {"shared source below 9", fv(8) + resource + "shared_source = \"s\"\n", "source bindings require format_version 9"},
        {"shared source id", head(9) + "prepare = \"p\"\n" + k_target + k_features + resource +
                                 "input_only = true\nshared_source = \"Bad\"\n",
         "shared_source requires an input resource and valid id"},
        {"shared source not input", fv(9) + resource + "shared_source = \"s\"\n",
         "shared_source requires an input resource and valid id"},
        {"input without preparer", fv(9) + resource + "input_only = true\n", "source inputs require a trusted preparer"},
        {"resource feature", fv(5) + "[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\n",
         "resource references unknown feature"},
        {"duplicate resource", fv(5) + resource + resource, "invalid or duplicate resource id"},
        {"resource label", fv(5) + "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"\"\n", "resource label is empty"},
        {"resource format", fv(5) + resource + "format = \"zip\"\n", "unsupported resource format"},
        // Constraints.
        {"constraints below 3", fv(2) + "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\n",
         "constraints require format_version 3"},
        {"constraint feature", fv(3) + "[[constraint]]\nfeature = \"zz\"\nkind = \"ordered_integer\"\n",
         "constraint references unknown feature"},
        {"direction", fv(3) + "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"up\"\noptions = [\"n\", \"m\"]\n",
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {"one option", fv(3) + "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"n\"]\n",
         "ordered_integer requires at least two options"},
        {"boolean in order", fv(3) + "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                                     "options = [\"n\", \"flag\"]\n", "ordered_integer must reference same-feature integer options"},
        {"repeated option", fv(3) + "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                                    "options = [\"n\", \"m\", \"n\"]\n", "ordered_integer contains a duplicate option"},
        {"defaults out of order", fv(3) + "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                                          "options = [\"m\", \"n\"]\n",
         "constraint defaults are invalid: M must be less than or equal to N"},
        {"requires_feature below 4", fv(3) + "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n",
         "requires_feature constraints require format_version 4"},
        {"requires unknown feature", fv(4) + "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"zz\"\n",
         "requires_feature references unknown feature"},
        {"requires half option", fv(4) + "[[constraint]]\nfeature = \"b\"\nkind = \"requires_feature\"\nrequires_feature = \"a\"\n"
                                         "requires_option = \"n\"\n",
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"requires unknown option", fv(4) + "[[constraint]]\nfeature = \"b\"\nkind = \"requires_feature\"\nrequires_feature = \"a\"\n"
                                            "requires_option = \"zz\"\nrequires_value = \"1\"\n",
         "requires_feature references unknown option"},
        {"requires bad value", fv(4) + "[[constraint]]\nfeature = \"b\"\nkind = \"requires_feature\"\nrequires_feature = \"a\"\n"
                                       "requires_option = \"n\"\nrequires_value = \"11\"\n",
         "requires_feature references invalid option value"},
        {"constraint kind", fv(4) + "[[constraint]]\nfeature = \"a\"\nkind = \"sum\"\n", "unknown constraint kind"},
        // Requirements and conditions.
        {"requirement in legacy", head(7) + k_plain_target + requirement, "requirements require explicit [[feature]] ownership"},
        {"requirements below 7", fv(6) + requirement, "requirements require format_version 7"},
        {"requirement key", fv(7) + requirement + "packages = \"x\"\n", "requirement has unknown field: packages"},
        {"requirement feature", fv(7) + "[[requirement]]\nfeature = \"zz\"\npackage = \"other\"\nrequires_feature = \"x\"\n",
         "requirement references unknown feature"},
        {"requirement id", fv(7) + "[[requirement]]\nfeature = \"a\"\npackage = \"Other\"\nrequires_feature = \"x\"\n",
         "requirement references an invalid id"},
        {"requirement own", fv(7) + "[[requirement]]\nfeature = \"a\"\npackage = \"demo\"\nrequires_feature = \"x\"\n",
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {"requirement version", fv(7) + requirement + "version = \"\"\n", "requirement version is empty"},
        {"half condition", fv(7) + requirement + "when_option = \"n\"\n",
         "requirement condition requires both when_option and when_value"},
        {"conflicting conditions", fv(7) + requirement + "when_option = \"n\"\nwhen_value = \"1\"\nwhen = {n = \"2\"}\n",
         "requirement has conflicting conditions for n"},
        {"condition option", fv(7) + requirement + "when = {zz = \"1\"}\n", "requirement references unknown option"},
        {"condition value", fv(7) + requirement + "when = {n = \"01\"}\n", "requirement condition has invalid option value"},
        // Patches.
        {"patch feature", fv(1) + "[[patch]]\nfeature = \"zz\"\n" + disc, "patch references unknown feature"},
        {"patch address", fv(1) + patch("target = \"main_exe\"\naddress = -1"), "patch address is negative"},
        {"patch offset", fv(1) + patch("target = \"disc\"\noffset = -1"), "patch offset is negative"},
        {"patch target", fv(1) + patch("target = \"ram\""), "patch target must be main_exe, disc_raw, or disc_user"},
        {"odd expected", fv(1) + patch(disc + "expected = \"abc\""), "patch expected must be non-empty hex"},
        {"blank expected", fv(1) + patch(disc + "expected = \" _ \""), "patch expected must be non-empty hex"},
        {"no form", fv(1) + patch(disc + "expected = \"00\""), "patch requires exactly one of replace, replace_from, or fields"},
        {"two forms", fv(4) + patch(disc + "expected = \"00\"\nreplace = \"01\"\nfields = [{replace = \"01\"}]"),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"replace length", fv(1) + patch(disc + "expected = \"00\"\nreplace = \"0102\""),
         "patch expected/replace must be equal-length non-empty hex"},
        {"fields below 4", fv(3) + patch(disc + "expected = \"00\"\nfields = [{replace = \"01\"}]"),
         "sparse patch fields require format_version 4"},
        {"fields empty", fv(4) + patch(disc + "expected = \"00\"\nfields = []"), "sparse patch fields must not be empty"},
        {"field key", fv(4) + patch(disc + "expected = \"00\"\nfields = [{replace = \"01\", value = 1}]"),
         "sparse patch field has unknown field: value"},
        {"field offset", fv(4) + patch(disc + "expected = \"00\"\nfields = [{offset = -1, replace = \"01\"}]"),
         "sparse patch field offset must not be negative"},
        {"field offset only", fv(4) + patch(disc + "expected = \"00\"\nfields = [{offset = 0}]"),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"field replace and encoding", fv(4) + patch(disc + "expected = \"00\"\nfields = [{replace = \"01\", encoding = \"u8\"}]"),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"field addend only", fv(4) + patch(disc + "expected = \"00\"\nfields = [{addend = 1}]"),
         "sparse dynamic field requires option and encoding"},
        {"field encoding", fv(4) + patch(disc + "expected = \"00\"\nfields = [{option = \"n\", encoding = \"u7\"}]"),
         "sparse dynamic field encoding is unsupported"},
        {"field boolean option", fv(4) + patch(disc + "expected = \"00\"\nfields = [{option = \"flag\", encoding = \"u8\"}]"),
         "sparse dynamic field must reference a same-feature integer option"},
        {"field range", fv(4) + patch(disc + "expected = \"00\"\nfields = [{option = \"n\", encoding = \"u8\", addend = 250}]"),
         "sparse dynamic field option range/addend does not fit encoding"},
        {"field mips on disc", fv(4) + patch(disc + lui_ori + "fields = [{option = \"n\", encoding = \"mips_lui_ori_u32\"}]"),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"field literal", fv(4) + patch(disc + "expected = \"00\"\nfields = [{replace = \"\"}]"),
         "sparse patch literal field must be non-empty hex"},
        {"field past guard", fv(4) + patch(disc + "expected = \"0000\"\nfields = [{offset = 1, replace = \"0102\"}]"),
         "sparse patch field exceeds expected guard"},
        {"fields overlap", fv(4) + patch(disc + "expected = \"00000000\"\nfields = [{offset = 2, option = \"n\", encoding = "
                                                 "\"u16le\"}, {offset = 3, replace = \"01\"}]"),
         "sparse patch fields overlap"},
        {"replace_from below 2", fv(1) + patch(disc + "expected = \"00\"\nreplace_from = {option = \"n\", encoding = \"u8\"}"),
         "replace_from requires format_version 2"},
        {"replace_from key", fv(2) + patch(disc + "expected = \"00\"\nreplace_from = {option = \"n\", encoding = \"u8\", x = 1}"),
         "replace_from has unknown field: x"},
        {"replace_from offset", fv(2) + patch(disc + "expected = \"00\"\nreplace_from = {option = \"n\", encoding = \"u8\", offset = -1}"),
         "replace_from offset must not be negative"},
        {"replace_from encoding", fv(2) + patch(disc + "expected = \"00\"\nreplace_from = {option = \"n\", encoding = \"u64\"}"),
         "replace_from encoding is unsupported"},
        {"mips below 3", fv(2) + patch(main + lui_ori + "replace_from = {option = \"n\", encoding = \"mips_lui_ori_u32\"}"),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"omit below 3", fv(2) + patch(disc + "expected = \"00\"\nreplace_from = {option = \"n\", encoding = \"u8\", "
                                              "omit_when_default = true}"),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"replace_from option", fv(2) + patch(disc + "expected = \"00\"\nreplace_from = {option = \"flag\", encoding = \"u8\"}"),
         "replace_from must reference a same-feature integer option"},
        {"replace_from range", fv(2) + patch(disc + "expected = \"00000000\"\nreplace_from = {option = \"n\", encoding = \"u16le\", offset = 3}"),
         "replace_from value exceeds expected byte range"},
        {"replace_from fit", fv(2) + patch(disc + "expected = \"00\"\nreplace_from = {option = \"n\", encoding = \"u8\", addend = -1}"),
         "replace_from option range/addend does not fit encoding"},
        {"mips misaligned", fv(3) + patch("target = \"main_exe\"\naddress = 0x80010002\n" + lui_ori +
                                          "replace_from = {option = \"n\", encoding = \"mips_lui_ori_u32\"}"),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"mips unlinked", fv(3) + patch(main + "expected = \"3412003c 7856 0835\"\nreplace_from = {option = \"n\", encoding = "
                                               "\"mips_lui_ori_u32\"}"),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"address space", fv(1) + patch("target = \"main_exe\"\naddress = 0xFFFFFFFD\nexpected = \"00000000\"\nreplace = \"01010101\""),
         "main_exe patch exceeds 32-bit guest address space"},
        {"address above 32 bits", fv(1) + patch("target = \"main_exe\"\naddress = 0x100000000\nexpected = \"00\"\nreplace = \"01\""),
         "main_exe patch exceeds 32-bit guest address space"},
        {"raw sector crossing", fv(1) + patch("target = \"disc_raw\"\noffset = 2350\nexpected = \"000000\"\nreplace = \"010101\""),
         "disc patch may not cross a sector boundary"},
        {"user sector crossing", fv(1) + patch("target = \"disc_user\"\noffset = 2046\nexpected = \"000000\"\nreplace = \"010101\""),
         "disc patch may not cross a sector boundary"},
        {"disc index", fv(1) + patch("target = \"disc_user\"\noffset = 8796093022208\nexpected = \"00\"\nreplace = \"01\""),
         "disc patch LBA exceeds runtime index range"},
        {"when_integer below 4", fv(3) + patch(disc + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = {option = \"n\", op = \"eq\", value = 1}"),
         "when_integer requires format_version 4"},
        {"when_integer key", fv(4) + patch(disc + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = {option = \"n\", op = \"eq\", value = 1, "
                                                  "x = 1}"),
         "when_integer has unknown field: x"},
        {"when_integer op", fv(4) + patch(disc + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = {option = \"n\", op = \"==\", value = 1}"),
         "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"when_integer option", fv(4) + patch(disc + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = {option = \"flag\", op = \"eq\", value = 1}"),
         "when_integer must reference a same-feature integer option"},
        {"when_integer bounds", fv(4) + patch(disc + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = {option = \"n\", op = \"lt\", value = 11}"),
         "when_integer value is outside option bounds"},
        {"when_integer step", fv(4) + patch(disc + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = {option = \"s\", op = \"eq\", value = 4}"),
         "when_integer equality value is not selectable"},
        {"patch condition", fv(1) + patch(disc + "expected = \"00\"\nreplace = \"01\"\nwhen = {zz = \"1\"}"),
         "patch references unknown option"},
        // Overlays.
        {"overlay in legacy", head(1) + k_target + overlay, "disc overlays require explicit [[feature]] ownership"},
        {"overlay feature", fv(1) + "[[overlay]]\nfeature = \"zz\"\n", "overlay references unknown feature"},
        {"overlay target", fv(1) + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc\"\n", "overlay target must be disc_raw or disc_user"},
        {"overlay offset", fv(1) + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_raw\"\noffset = -1\n", "overlay offset is negative"},
        {"overlay file", fv(1) + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"../p.bin\"\n",
         "overlay file path is unsafe"},
        {"overlay hash", fv(1) + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"p.bin\"\nsha256 = \"@SHAUP@\"\n",
         "overlay hashes must be lowercase SHA-256"},
        {"overlay missing", fv(1) + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"q.bin\"\nsha256 = \"@SHA@\"\n",
         "cannot open @DIR@/q.bin"},
        {"overlay folder", fv(1) + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"sub\"\nsha256 = \"@SHA@\"\n",
         "cannot open @DIR@/sub"},
        {"overlay empty", fv(1) + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"empty.bin\"\nsha256 = \"@SHA@\"\n",
         "overlay payload is empty"},
        {"overlay checksum", fv(1) + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"p.bin\"\nsha256 = \"@DISC@\"\n",
         "overlay payload checksum failed"},
        {"when_feature below 4", fv(3) + overlay + "when_feature = {package = \"x\", feature = \"y\", enabled = true}\n",
         "overlay when_feature requires format_version 4"},
        {"when_feature key", fv(4) + overlay + "when_feature = {package = \"x\", feature = \"y\", enabled = true, z = 1}\n",
         "overlay when_feature has unknown field: z"},
        {"when_feature id", fv(4) + overlay + "when_feature = {package = \"X\", feature = \"y\", enabled = true}\n",
         "overlay when_feature references an invalid id"},
        {"overlay disc digest", head(1) + k_plain_target + k_features + overlay,
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        // Plugins.
        {"plugin in legacy", head(5) + k_plain_target + "[[plugin]]\nid = \"p\"\n", "plugins require explicit [[feature]] ownership"},
        {"plugins below 5", fv(4) + "[[plugin]]\nfeature = \"a\"\nid = \"p\"\n", "plugins require format_version 5"},
        {"plugin feature", fv(5) + "[[plugin]]\nfeature = \"zz\"\nid = \"p\"\n", "plugin references unknown feature"},
        {"plugin id", fv(5) + "[[plugin]]\nfeature = \"a\"\nid = \"P\"\n", "invalid plugin id"},
        {"plugin netplay", fv(5) + "[[plugin]]\nfeature = \"a\"\nid = \"p\"\nnetplay = \"Input\"\n",
         "plugin netplay must be \"local_view\" or \"input\""},
        // Derived discs.
        {"derived in feature package", fv(1) + derived,
         "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
        {"derived kind", head(1) + k_plain_target + derived + "kind = \"bsdiff\"\n", "derived_disc kind must be vcdiff"},
        {"derived unsafe", head(1) + k_plain_target +
                               "[[derived_disc]]\npatch = \"/d.vcdiff\"\npatch_sha256 = \"@SHA@\"\noutput_size = 10\n"
                               "output_sha256 = \"@SHA@\"\n",
         "derived_disc patch path is unsafe"},
        {"derived hash", head(1) + k_plain_target +
                             "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"@SHAUP@\"\noutput_size = 10\n"
                             "output_sha256 = \"@SHA@\"\n",
         "derived_disc hashes must be lowercase SHA-256"},
        {"derived size", head(1) + k_plain_target +
                             "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"@SHA@\"\noutput_size = 0\n"
                             "output_sha256 = \"@SHA@\"\n",
         "derived_disc output_size must be positive"},
        {"derived condition", head(1) + k_plain_target + k_legacy_option + derived + "when_option = \"n\"\n",
         "derived_disc condition requires both when_option and when_value"},
        {"derived missing", head(1) + k_plain_target +
                                "[[derived_disc]]\npatch = \"x/missing.vcdiff\"\npatch_sha256 = \"@SHA@\"\noutput_size = 10\n"
                                "output_sha256 = \"@SHA@\"\n",
         "derived_disc patch asset is missing: x/missing.vcdiff"},
    };
}

// Replaces the token wherever it occurs, in one pass from left to right. The search goes on behind
// the inserted text, so a replacement that contains the token is not replaced again. The token
// must not be empty: an empty one matches at any position, and the loop would keep inserting.
void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Writes the fixture beside a payload and a patch file and reads it.
bool read_fixture(const ScratchDir &dir, std::string text, ModPackage &out, std::string &error)
{
    // The digest comes from the payload itself, so the fixtures follow a change of k_payload; the
    // expected overlay size of 4 would have to be changed by hand.
    const std::string sha = mod_test::sha256_text(k_payload);
    std::string upper = sha;
    // The same digest in upper case, for the rule that hashes must be lowercase. Going through
    // uint8_t matters because toupper is undefined for most negative values, which a plain char
    // may hold.
    for (char &c : upper)
        c = char(std::toupper(uint8_t(c)));
    // None of the tokens contains another, since the @ at both ends belongs to the token, so these
    // three calls may stand in any order.
    replace_all(text, "@SHAUP@", upper);
    replace_all(text, "@SHA@", sha);
    // Has the form of a SHA-256 digest but is not the payload's, so the "overlay checksum" case
    // can use it as a wrong hash for p.bin.
    replace_all(text, "@DISC@", std::string(64, 'd'));
    // Accepted fixtures need these files as much as those that must fail on something else. The
    // names q.bin and x/missing.vcdiff are not written, and the cases for missing files rely on
    // that.
    mod_test::write_file(dir / "p.bin", k_payload);
    mod_test::write_file(dir / "d.vcdiff", k_payload);
    // Can be opened but has no bytes, which the reader must report differently from a missing
    // file.
    mod_test::write_file(dir / "empty.bin", "");
    // A folder where a file is expected must give the "cannot open" message. The call does nothing
    // when the folder exists, as it does from the second fixture in the same scratch folder on.
    std::filesystem::create_directories(dir / "sub");
    // Written anew for each fixture, so a scratch folder holds one manifest at a time, with the
    // tokens already filled in.
    mod_test::write_file(dir / "manifest.toml", text);
    // The return value tells whether the manifest was accepted; on failure the text in error
    // starts with the manifest's path.
    return ModPackageManager::read_manifest(dir / "manifest.toml", out, &error);
}

}  // namespace

// Runs the table through the reader and compares the whole error, path included, so a change in
// wording has to be made in the table too. EXPECT rather than ASSERT lets the remaining rows run
// after a failure.
TEST(ModManifest, EachRuleHasItsMessage)
{
    ScratchDir dir;
    const std::string path = (dir / "manifest.toml").string();
    for (const Case &c : message_cases()) {
        ModPackage package;
        std::string error;
        EXPECT_FALSE(read_fixture(dir, c.text, package, error)) << c.label;
        std::string expected = c.message;
        // The scratch folder's name is known at run time, so the table cannot hold it. This token
        // is not handled by read_fixture, because it appears in messages and not in manifests.
        replace_all(expected, "@DIR@", dir.path().string());
        EXPECT_EQ(path + ": " + expected, error) << c.label;
    }
}

// Two kinds of wrong type are told apart. For a strict key such as author the TOML library's error
// is passed on behind the path; lenient ones such as default_enabled, a boolean option's default
// and step are treated as absent and take their default value.
TEST(ModManifest, LibraryErrorsComeFirstAndLenientKeysFallBack)
{
    ScratchDir dir;
    ModPackage package;
    std::string error;
    // Keys are read before they are checked: a missing name wins over an unsupported version.
    EXPECT_FALSE(read_fixture(dir, "format_version = 10\nid = \"demo\"\nversion = \"1.0.0\"\n" + k_plain_target, package, error));
    // The library's wording is not fixed here: the test asks that the version rule is not named
    // and that the missing key is.
    EXPECT_EQ(std::string::npos, error.find("unsupported format_version")) << error;
    EXPECT_NE(std::string::npos, error.find("name")) << error;
    // A strict key of another type is the library's error.
    EXPECT_FALSE(read_fixture(dir, head(1) + "author = 7\n" + k_plain_target, package, error));
    // The key author wants a string, so the number 7 is an error. It is enough that the message
    // begins with the path.
    EXPECT_EQ(0u, error.find((dir / "manifest.toml").string() + ": ")) << error;
    // psx-disc without a size: a missing key at version 8.
    EXPECT_FALSE(read_fixture(dir, fv(8) + "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"R\"\nformat = \"psx-disc\"\n",
                              package, error));
    // Naming the psx-disc format, with neither sha256 nor size, already makes the resource ask for
    // its size.
    EXPECT_NE(std::string::npos, error.find("size")) << error;
    // Lenient keys of other types read as their defaults.
    ASSERT_TRUE(read_fixture(dir, head(1) + k_plain_target +
                                      "[[feature]]\nid = \"a\"\nname = \"A\"\ndefault_enabled = \"yes\"\n"
                                      "[[option]]\nfeature = \"a\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\ndefault = true\n"
                                      "[[option]]\nfeature = \"a\"\nid = \"i\"\nlabel = \"I\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
                                      "step = \"3\"\ndefault = 9\n",
                              package, error))
        << error;
    EXPECT_FALSE(package.feature[0].default_enabled);
    // An option's default is written as text, so the bare true in the fixture is of the wrong type
    // and is dropped. The option ends up as "false", the opposite of what the manifest seems to
    // say.
    EXPECT_EQ("false", package.option[0].default_value);
    // The quoted 3 is ignored and the step becomes 1. The default of 9 fits both steps, being in
    // 0, 3, 6, 9 as well, so acceptance alone would not show which one was used.
    EXPECT_EQ(1, package.option[1].step);
}

// The counterpart of the message table: what a gate refuses one version lower must be accepted
// here. For instance replace_from is refused at 1 and read at 2, and ordered_integer is refused at
// 2 and read at 3.
TEST(ModManifest, EveryFormatVersionReads)
{
    ScratchDir dir;
    // Each version's fixture uses what that version brings.
    const std::string v9_resource = "[[resource]]\nfeature = \"a\"\nid = \"in\"\nlabel = \"In\"\ninput_only = true\n"
                                    "shared_source = \"disc\"\n";
    // The position decides the version: entry i must declare format i + 1, so a new one goes at
    // the end. In the fourth, n takes bytes 0 and 1 of the guard and the literal takes byte 2, so
    // they do not overlap. Its comparison of s with 4 is allowed for lt although s can only be 0,
    // 3, 6 or 9; the message table refuses the same value for eq.
    const std::string k_versions[] = {
        head(1) + "source_url = \"https://example.org\"\n" + k_target + k_features +
            patch("target = \"disc\"\noffset = 4\nexpected = \"00\"\nreplace = \"01\"\nwhen_option = \"n\"\nwhen_value = \"3\"") +
            "[[overlay]]\nfeature = \"b\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"p.bin\"\nsha256 = \"@SHA@\"\n",
        fv(2) + patch("target = \"main_exe\"\naddress = 0x80010000\nexpected = \"00000000\"\n"
                      "replace_from = {option = \"n\", encoding = \"u32le\", addend = 5}"),
        fv(3) + "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"n\", \"m\"]\n",
        fv(4) + patch("target = \"disc_user\"\noffset = 0\nexpected = \"00000000\"\nfields = [{offset = 0, option = \"n\", "
                      "encoding = \"u16le\"}, {offset = 2, replace = \"ff\"}]\nwhen_integer = {option = \"s\", op = \"lt\", value = 4}"),
        fv(5) + "[[plugin]]\nfeature = \"a\"\nid = \"demo.plugin\"\nnetplay = \"input\"\n" +
            "[[resource]]\nfeature = \"b\"\nid = \"dir\"\nlabel = \"Folder\"\nformat = \"folder\"\nrequired = true\n",
        head(6) + k_plain_target + "[[feature]]\nid = \"a\"\nname = \"A\"\nchannel = \"developer\"\n",
        fv(7) + "[[requirement]]\nfeature = \"a\"\npackage = \"other\"\nrequires_feature = \"x\"\nversion = \">=1.0.0\"\n"
                "when = {flag = \"true\"}\n",
        fv(8) + "[[resource]]\nfeature = \"a\"\nid = \"rom\"\nlabel = \"ROM\"\nformat = \"n64-rom\"\nsize = 64\nsha256 = \"@SHA@\"\n",
        head(9) + "prepare = \"demo.prep\"\n" + k_target + k_features + v9_resource,
    };
    for (size_t i = 0; i < std::size(k_versions); ++i) {
        ModPackage package;
        std::string error;
        EXPECT_TRUE(read_fixture(dir, k_versions[i], package, error)) << "v" << i + 1 << ": " << error;
        EXPECT_EQ(i + 1, package.format_version);
        EXPECT_EQ(dir.path(), package.directory);
    }
    ModPackage package;
    std::string error;
    // The first fixture is read again, now to look at values instead of acceptance. ASSERT is
    // needed because the lines below index into vectors that a failed read may leave empty.
    ASSERT_TRUE(read_fixture(dir, k_versions[0], package, error)) << error;
    // The fixture gives source_url and no name for it, so this is the fallback label.
    EXPECT_EQ("Project page", package.source_name);
    // The fixture says "disc", which is read as another word for disc_raw.
    EXPECT_EQ(ModPatchTarget::disc_raw, package.patch[0].target);
    EXPECT_EQ("n", package.patch[0].when_option);
    // The manifest does not state a size; it comes from the four bytes of p.bin.
    EXPECT_EQ(4u, package.overlay[0].size);
    EXPECT_EQ(dir / "p.bin", package.overlay[0].file);
    // Index 5 is the fixture for version 6. The same package object is used again, so the reader
    // has to replace what the first read left: feature[0] must now be the new one.
    ASSERT_TRUE(read_fixture(dir, k_versions[5], package, error)) << error;
    // The manifest has no channel at package level, so the value comes from the feature's own key.
    EXPECT_EQ(ModChannel::developer, package.feature[0].channel);
}

// A manifest without [[feature]] tables gets one feature made for it, with the id legacy, and the
// options, constraints and patches become its property, so they refer to an owner just as in a
// feature package.
TEST(ModManifest, LegacyPackagesOwnEverythingThroughOneFeature)
{
    ScratchDir dir;
    ModPackage package;
    std::string error;
    // The owner named by the first option, "ignored", is not looked up here, whereas a feature
    // package refuses an unknown owner. The constraint stands before the table of n2 that it
    // names, so it has to be checked after the options are read. Its defaults, 1 and then 0,
    // satisfy nonincreasing.
    ASSERT_TRUE(read_fixture(dir, head(3) + "channel = \"experimental\"\n" + k_plain_target +
                                      "[[option]]\nfeature = \"ignored\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\n"
                                      "min = 0\nmax = 9\ndefault = 1\n"
                                      "[[constraint]]\nfeature = \"legacy\"\nkind = \"ordered_integer\"\n"
                                      "direction = \"nonincreasing\"\noptions = [\"n\", \"n2\"]\n"
                                      "[[option]]\nid = \"n2\"\nlabel = \"N2\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n"
                                      "[[patch]]\ntarget = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n"
                                      "[[patch]]\ntarget = \"disc\"\noffset = 1\nexpected = \"00\"\nreplace = \"01\"\n"
                                      "[[patch]]\ntarget = \"disc\"\noffset = 2\nexpected = \"00\"\nreplace = \"01\"\n",
                             package, error))
        << error;
    ASSERT_EQ(1u, package.feature.size());
    EXPECT_TRUE(package.feature[0].legacy);
    // The feature takes its name from the package, and its channel below as well.
    EXPECT_EQ("Demo", package.feature[0].name);
    EXPECT_EQ(ModChannel::experimental, package.feature[0].channel);
    EXPECT_EQ("legacy", package.option[0].feature);
    // The patch has no feature key; in a legacy package that is not an error.
    EXPECT_EQ("legacy", package.patch[2].feature);
    // Patches are numbered from 0 in the order of the manifest, so the third has 2.
    EXPECT_EQ(2, package.patch[2].order);
}

// Checks the guard rule against assembled machine code instead of hand-written hex. The bytes of a
// pair become the expected text of a patch, and the reader must accept those in which the ORI
// reads and writes the register that the LUI wrote, unless it is register 0. The test needs the
// mipsel assembler and objcopy on the path.
TEST(ModManifest, LuiOriGuardsFromTheAssembler)
{
    ScratchDir dir;
    struct Case {
        const char *source;
        bool accepted;
    };
    // The constants in the code do not matter to the rule: 0xffff with 0 is accepted just as
    // 0x1234 with 0x5678 is. What decides is the opcodes and the register fields. The two rows
    // with t1 break one register at a time, first the one written, then the one read.
    const Case k_cases[] = {
        {"lui $t0, 0x1234\n ori $t0, $t0, 0x5678\n", true},
        {"lui $s7, 0xffff\n ori $s7, $s7, 0\n", true},
        {"lui $zero, 0x1234\n ori $zero, $zero, 0x5678\n", false},  // register 0
        {"lui $t0, 0x1234\n ori $t1, $t0, 0x5678\n", false},        // ORI writes another register
        {"lui $t0, 0x1234\n ori $t0, $t1, 0x5678\n", false},        // ORI reads another register
        {"lui $t0, 0x1234\n addiu $t0, $t0, 0x5678\n", false},      // not an ORI
    };
    for (const Case &c : k_cases) {
        // noreorder keeps the assembler from moving or adding instructions, and noat from using
        // the at register, so the two source lines yield two words in that order.
        mod_test::write_file(dir / "pair.s", std::string(".set noreorder\n.set noat\n") + c.source);
        int status = 0;
        // -EL gives little-endian code, the byte order of the guards in this file. objcopy then
        // drops the object file's headers and keeps the bytes of .text. The && makes the status
        // cover both commands: a failed assembly skips the copy.
        mod_test::run("mipsel-linux-gnu-as -EL -mips1 -o " + mod_test::quoted(dir / "pair.o") + " " +
                          mod_test::quoted(dir / "pair.s") + " && mipsel-linux-gnu-objcopy -O binary -j .text " +
                          mod_test::quoted(dir / "pair.o") + " " + mod_test::quoted(dir / "pair.bin"),
                      &status);
        // Stops the test on a tool failure, since a pair.bin left by the previous row could
        // otherwise be read as this row's result.
        ASSERT_EQ(0, status) << c.source;
        const std::string bytes = mod_test::read_text(dir / "pair.bin").substr(0, 8);  // .text is padded
        ASSERT_EQ(8u, bytes.size()) << c.source;
        const std::string hex = hex_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ModPackage package;
        std::string error;
        // Version 3 is the first that allows this encoding. The address is a multiple of 4 and
        // neither offset nor addend is given, so the guard itself is what is left to refuse.
        const bool read = read_fixture(dir, fv(3) + patch("target = \"main_exe\"\naddress = 0x80010000\nexpected = \"" + hex +
                                                          "\"\nreplace_from = {option = \"n\", encoding = \"mips_lui_ori_u32\"}"),
                                       package, error);
        EXPECT_EQ(c.accepted, read) << c.source << error;
        if (!c.accepted) {
            // A refusal is not enough: it must come from the rule on linked registers and not from
            // alignment, length or option range.
            EXPECT_NE(std::string::npos, error.find("typed MIPS encoding guard is not a linked LUI/ORI register pair"));
        }
    }
}
