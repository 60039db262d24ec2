/* tests/mods/provider/mod_provider_test.c — a C program that drives the launcher's mod provider the way
   the mods pages do: install an archive, enable a feature, set an option, choose a resource, commit; and
   checks every record against the package's manifest. Usage: mod_provider_test MODS_ROOT ARCHIVE PICTURE DISC */
#include "launcher/launcher_ng_capi.h"

#include <stdio.h>
#include <string.h>

/* Defined in the C++ host with C linkage so that this C program can link to it. The declaration is
   repeated by hand, so both signatures must change together. It returns null when the runtime
   fails to initialise, after printing the reason. */
const struct MirselLauncherCModProvider *provider_host_start(const char *mods_root, const char *game_id);

static int s_failures = 0;
static int s_checks = 0;

/* A failed check is counted and printed but does not stop the run, so one run reports every
   mismatch. The condition is evaluated exactly once, which matters because many conditions are
   calls that change the provider's state. */
#define CHECK(cond)                                                                                              \
    do {                                                                                                         \
        ++s_checks;                                                                                              \
        if (!(cond)) {                                                                                           \
            ++s_failures;                                                                                        \
            fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond);                             \
        }                                                                                                        \
    } while (0)

/* A failure prints the two expressions compared, not the strings they held. Neither side may be
   null, since strcmp reads both. */
#define CHECK_TEXT(a, b) CHECK(strcmp((a), (b)) == 0)

/* The index of a feature by its ids, or -1. */
static int find_feature(const struct MirselLauncherCModProvider *p, const char *package, const char *feature,
                        struct MirselLauncherCModFeature *out)
{
    int n = p->feature_count(p->user_data);
    /* The record is fetched before its ids are compared, so on a match `out` holds that feature.
       After -1 it may still hold a different feature's record. */
    for (int i = 0; i < n; ++i)
        if (p->feature_get(p->user_data, i, out) && strcmp(out->package_id, package) == 0 &&
            strcmp(out->id, feature) == 0)
            return i;
    return -1;
}

/* The steps build on each other: the install supplies the package whose features and options are
   read and changed afterwards, and the commit comes after those changes. Exit status is 0 when
   every check passed, 1 for a failed check or no provider, and 2 for wrong usage. */
int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s MODS_ROOT ARCHIVE PICTURE DISC\n", argv[0]);
        return 2;
    }
    const struct MirselLauncherCModProvider *p = provider_host_start(argv[1], "VDRF-00001");
    CHECK(p != NULL);
    /* CHECK only counts the failure, so this test is what keeps the later steps from reading
       through a null table. */
    if (!p)
        return 1;
    void *u = p->user_data;
    CHECK(p->archive_extension == NULL && p->archive_description == NULL);
    CHECK(p->load_error_count == NULL && p->load_error_get == NULL);

    /* install: the archive's version becomes the selected one and the error text is empty. */
    int before = p->package_count(u);
    CHECK(p->install(u, argv[2]) == 1);
    CHECK_TEXT(p->error(u), "");
    /* The count must grow by exactly one, from 2 to 3 for instance, so MODS_ROOT has to be a
       folder where this install adds a package. */
    CHECK(p->package_count(u) == before + 1);
    struct MirselLauncherCModPackage pkg;
    int found = -1;
    for (int i = 0; i < p->package_count(u); ++i)
        if (p->package_get(u, i, &pkg) && strcmp(pkg.id, "velko.paintshop") == 0)
            found = i;
    CHECK(found >= 0);
    /* The search above runs on past its match and leaves `pkg` holding the last package read, so
       the found one is fetched again. */
    p->package_get(u, found, &pkg);
    CHECK_TEXT(pkg.version, "1.0.0");
    CHECK_TEXT(pkg.name, "Paint Shop");
    CHECK_TEXT(pkg.author, "Korvalith");
    CHECK_TEXT(pkg.description, "Repaints the car, tints the HUD and retouches the title logo.");
    CHECK(pkg.feature_count == 3);
    CHECK(pkg.has_enabled_feature == 1); /* car-paint is on by default */
    CHECK(pkg.removable == 0);
    /* An index equal to the count is one past the end: with 3 packages, 0 to 2 are valid and 3 is
       refused. */
    CHECK(p->package_get(u, p->package_count(u), &pkg) == 0);

    struct MirselLauncherCModVersion ver;
    CHECK(p->version_count(u, "velko.paintshop") == 1);
    CHECK(p->version_get(u, "velko.paintshop", 0, &ver) == 1);
    CHECK_TEXT(ver.version, "1.0.0");
    CHECK(ver.selected == 1 && ver.removable == 0);

    /* Features in manifest order, each with its texts. */
    struct MirselLauncherCModFeature f;
    int paint = find_feature(p, "velko.paintshop", "car-paint", &f);
    CHECK(paint >= 0);
    CHECK_TEXT(f.name, "Car paint");
    CHECK_TEXT(f.description, "Paints the car's body in another colour.");
    CHECK_TEXT(f.package_version, "1.0.0");
    CHECK_TEXT(f.package_name, "Paint Shop");
    CHECK_TEXT(f.group, "General");
    CHECK(f.enabled == 1 && f.option_count == 1 && f.hidden == 0 && f.kind == 0 && f.has_diagnostic == 0);
    /* Indexes run over all features, so order shows as neighbouring numbers: if car-paint is 4,
       hud-tint must be 5 and title-art 6. Each search refills `f`, so car-paint's fields have to
       be checked before this. */
    CHECK(find_feature(p, "velko.paintshop", "hud-tint", &f) == paint + 1);
    CHECK(f.enabled == 0 && f.option_count == 0);
    CHECK(find_feature(p, "velko.paintshop", "title-art", &f) == paint + 2);

    /* enable */
    CHECK(p->feature_enable(u, "velko.paintshop", "hud-tint", 1) == 1);
    /* `f` was last filled for title-art, so hud-tint is looked up again to see its new state. */
    find_feature(p, "velko.paintshop", "hud-tint", &f);
    CHECK(f.enabled == 1);
    CHECK(p->feature_enable(u, "velko.paintshop", "no-such-feature", 1) == 0);
    /* Only the presence of a message is required, which leaves its wording free to change. */
    CHECK(strlen(p->error(u)) > 0);

    /* option: the colour choice, its choices, then a value */
    struct MirselLauncherCModOption opt;
    CHECK(p->feature_option_get(u, "velko.paintshop", "car-paint", 0, &opt) == 1);
    CHECK_TEXT(opt.id, "colour");
    CHECK_TEXT(opt.label, "Colour");
    CHECK_TEXT(opt.feature_id, "car-paint");
    CHECK_TEXT(opt.value, "red");
    CHECK_TEXT(opt.default_value, "red");
    CHECK(opt.type == 1 && opt.choice_count == 3 && opt.disabled == 0);
    CHECK(p->feature_option_get(u, "velko.paintshop", "car-paint", 1, &opt) == 0);
    struct MirselLauncherCModChoice choice;
    CHECK(p->feature_choice_get(u, "velko.paintshop", "car-paint", "colour", 2, &choice) == 1);
    CHECK_TEXT(choice.value, "gold");
    CHECK_TEXT(choice.label, "Gold");
    CHECK(p->feature_choice_get(u, "velko.paintshop", "car-paint", "colour", 3, &choice) == 0);
    /* A value outside the three choices is refused with a message; the accepted value after it
       must leave the error text empty again. */
    CHECK(p->feature_set_option(u, "velko.paintshop", "car-paint", "colour", "purple") == 0);
    CHECK(strlen(p->error(u)) > 0);
    CHECK(p->feature_set_option(u, "velko.paintshop", "car-paint", "colour", "blue") == 1);
    CHECK_TEXT(p->error(u), "");
    p->feature_option_get(u, "velko.paintshop", "car-paint", 0, &opt);
    /* The default is red, so reading back blue shows the value was really stored. */
    CHECK_TEXT(opt.value, "blue");

    /* resource: the bundled bezel feature's artwork, not selected, then chosen */
    struct MirselLauncherCModResource res;
    CHECK(p->feature_resource_count(u, "psx.enhancement.bezel", "bezel") == 1);
    CHECK(p->feature_resource_get(u, "psx.enhancement.bezel", "bezel", 0, &res) == 1);
    CHECK_TEXT(res.id, "artwork");
    CHECK_TEXT(res.label, "Bezel image");
    CHECK_TEXT(res.status, "Not selected");
    CHECK_TEXT(res.kind, "file");
    CHECK_TEXT(res.file_patterns, "*.png,*.jpg,*.jpeg");
    CHECK(res.present == 0 && res.required == 0);
    CHECK(p->feature_resource_set_path(u, "psx.enhancement.bezel", "bezel", "artwork", argv[3]) == 1);
    p->feature_resource_get(u, "psx.enhancement.bezel", "bezel", 0, &res);
    /* The path must come back character for character as it was given, so a provider that rewrote
       it would fail here. */
    CHECK_TEXT(res.path, argv[3]);
    CHECK_TEXT(res.status, "Selected");
    CHECK(res.present == 1);
    CHECK(p->feature_resource_count(u, "psx.enhancement.hd-textures", "hd-textures") == 1);
    p->feature_resource_get(u, "psx.enhancement.hd-textures", "hd-textures", 0, &res);
    CHECK_TEXT(res.kind, "folder");

    /* commit, then the plan's diagnostics read nothing for these features */
    CHECK(p->commit(u, argv[4]) == 1);
    CHECK_TEXT(p->error(u), "");
    CHECK(p->diagnostic_count(u, "velko.paintshop", "car-paint") == 0);
    CHECK(p->hide_hidden_features == 0);

    /* Bad arguments are refused quietly. */
    CHECK(p->package_get(u, -1, &pkg) == 0);
    CHECK(p->option_get(u, NULL, 0, &opt) == 0);
    CHECK(p->feature_get(u, 0, NULL) == 0);

    /* Passes are derived from the two counters: 90 checks with 2 failures print "88 passed, 2
       failed". */
    printf("%d passed, %d failed\n", s_checks - s_failures, s_failures);
    return s_failures == 0 ? 0 : 1;
}
