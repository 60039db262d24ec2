// Mod controller sources, pad transforms and the pad resolver that combines them with the local capture.
#include "input/mod_controller_source.h"
#include "input/mod_pad_transform.h"
#include "input/pad_external_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------------
// Controller sources

RAZOveControllerState s_answer;
// Non-zero accepts what source() wrote; 0 makes the module deliver the neutral state.
int32_t s_source_result;
int s_source_calls;

// Plays the part of a mod's callback. It writes s_answer whatever it returns, so a test with
// result 0 also shows that the written state is dropped. Its own checks run on every call.
int32_t source(RAZOveControllerState *state)
{
    ++s_source_calls;
    EXPECT_EQ(state->struct_size, 28u);  // it finds the neutral state
    // Button bits are active low: 0xFFFF is nothing pressed, and 0xFFBF has bit 6 pressed.
    EXPECT_EQ(state->buttons, 0xFFFFu);
    *state = s_answer;
    return s_source_result;
}

class ModSource : public ::testing::Test {
protected:
    // The module's state outlasts a test. The reset turns an installed source into a pending
    // release, sampling both players consumes it, and begin_frame drops the answers cached by that
    // sampling. Without the last two steps a test could see a release left by the one before it.
    void SetUp() override
    {
        mod_controller_source_reset();
        RAZOveControllerState drained;
        for (uint32_t p = 0; p < 2; ++p)
            mod_controller_source_sample(p, &drained, nullptr);  // deliver pending releases
        mod_controller_source_begin_frame();
        s_source_calls = 0;
        s_source_result = 1;
    }
    // The state is zeroed first, so a struct_size of 0 afterwards means that the module wrote
    // nothing.
    static RAZOveControllerState sample(uint32_t player, bool *ok, int32_t *released = nullptr)
    {
        RAZOveControllerState s{};
        *ok = mod_controller_source_sample(player, &s, released);
        return s;
    }
};

TEST_F(ModSource, AcceptedAndCachedPerFrame)
{
    ASSERT_TRUE(psx_mod_set_controller_source(1, source));
    EXPECT_TRUE(mod_controller_source_present(1));
    EXPECT_FALSE(mod_controller_source_present(0));
    EXPECT_FALSE(mod_controller_source_present(2));
    s_answer = {28, 0xFFBF, 10, 20, 30, 40, 0};
    bool ok = false;
    RAZOveControllerState s = sample(1, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.buttons, 0xFFBFu);
    EXPECT_EQ(s.left_x, 128u);  // analog 0: centred sticks
    EXPECT_EQ(s.right_y, 128u);
    s_answer.buttons = 0x0000;
    s = sample(1, &ok);
    EXPECT_EQ(s.buttons, 0xFFBFu);  // the same frame: the cached answer
    EXPECT_EQ(s_source_calls, 1);
    mod_controller_source_begin_frame();
    // With analog at 1 the four axes pass through; with analog at 0 the values 10 to 40 had been
    // replaced by 128.
    s_answer = {28, 0x1234, 1, 2, 3, 4, 1};
    s = sample(1, &ok);
    EXPECT_EQ(s.buttons, 0x1234u);
    EXPECT_EQ(s.left_x, 1u);
    EXPECT_EQ(s.right_y, 4u);
    // A zero answer keeps the neutral state.
    mod_controller_source_begin_frame();
    s_source_result = 0;
    // s_answer still holds buttons 0x1234, and the callback wrote them; the 0 result discards
    // them.
    s = sample(1, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.buttons, 0xFFFFu);
    EXPECT_EQ(s.analog, 1u);
    EXPECT_FALSE(psx_mod_set_controller_source(2, source));
    EXPECT_FALSE(mod_controller_source_sample(1, nullptr, nullptr));
    EXPECT_FALSE(sample(0, &ok).struct_size);
    EXPECT_FALSE(ok);
}

TEST_F(ModSource, InvalidStatesAreNeutralAndReportedOncePer600)
{
    ASSERT_TRUE(psx_mod_set_controller_source(0, source));
    struct Case {
        const char *what;
        RAZOveControllerState state;
    };
    const Case k_cases[] = {
        {"size", {32, 0xFFFF, 1, 1, 1, 1, 1}},    {"buttons", {28, 0x10000, 1, 1, 1, 1, 1}},
        {"axis", {28, 0xFFFF, 256, 1, 1, 1, 1}},  {"analog", {28, 0xFFFF, 1, 1, 1, 1, 2}},
    };
    for (const Case &c : k_cases) {
        mod_controller_source_begin_frame();
        s_answer = c.state;
        bool ok = false;
        const RAZOveControllerState s = sample(0, &ok);
        // ok stays true: an installed source with a bad answer yields a neutral state, which is
        // not the same as having no source.
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(s.buttons, 0xFFFFu) << c.what;
        // The rows carry 1 or 256 in this field, so 128 shows that the whole state is replaced and
        // not the bad field alone.
        EXPECT_EQ(s.left_x, 128u) << c.what;
    }
    // Re-installing zeroes the count; then the first, the 601st and the 1201st invalid state print.
    ASSERT_TRUE(psx_mod_set_controller_source(0, source));
    s_answer = {32, 0, 0, 0, 0, 0, 0};
    testing::internal::CaptureStderr();
    // Reports fall on counts 1, 601 and 1201. Had the four invalid states above stayed in the
    // count, this loop would cover 5 to 1205 and print twice. Each pass needs a new frame, or the
    // cached answer would be reused and the count would stand still.
    for (int i = 0; i < 1201; ++i) {
        mod_controller_source_begin_frame();
        bool ok = false;
        sample(0, &ok);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = err.find("korvalith: mod controller source (player 0) returned an invalid state"); at != std::string::npos;
         at = err.find("korvalith: mod controller source", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(err.find("(struct_size 32, expected 28; buttons 0x0 lx 0 ly 0 rx 0 ry 0 analog 0); delivering neutral "
                       "(1 so far)"),
              std::string::npos);
    EXPECT_NE(err.find("(601 so far)"), std::string::npos);
}

// The source is removed before it was ever sampled, and a release is still due: one frame of
// neutral state with released set, so that buttons held through a source cannot stay down after it
// is gone.
TEST_F(ModSource, RemovalDeliversOneNeutralRelease)
{
    ASSERT_TRUE(psx_mod_set_controller_source(0, source));
    ASSERT_TRUE(psx_mod_set_controller_source(0, nullptr));
    bool ok = false;
    int32_t released = 0;
    const RAZOveControllerState s = sample(0, &ok, &released);
    EXPECT_TRUE(ok);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(s.buttons, 0xFFFFu);
    // The released flag is cached together with the state, so a second sample in the frame repeats
    // both; the next frame ends them.
    sample(0, &ok, &released);  // cached within the frame
    EXPECT_TRUE(ok);
    EXPECT_EQ(released, 1);
    mod_controller_source_begin_frame();
    sample(0, &ok, &released);
    EXPECT_FALSE(ok);
    EXPECT_EQ(released, 0);
    // A reset does the same for every installed source.
    ASSERT_TRUE(psx_mod_set_controller_source(1, source));
    mod_controller_source_reset();
    // Starting a new frame does not cancel a release that has not been sampled yet.
    mod_controller_source_begin_frame();
    sample(1, &ok, &released);
    EXPECT_TRUE(ok);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(s_source_calls, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Pad transforms

RAZOvePadOutput s_out_answer;
int32_t s_transform_result;
int s_transform_calls;
RAZOvePadFrame s_seen_frame;

int32_t transform(const RAZOvePadFrame *frame, RAZOvePadOutput *out)
{
    ++s_transform_calls;
    s_seen_frame = *frame;
    *out = s_out_answer;
    return s_transform_result;
}

class ModTransform : public ::testing::Test {
protected:
    // Drains pending releases as the source fixture does, with one run per player. No frame step
    // is needed: a pending neutral output is used up by a single run, as the end of
    // RunValidatesOutputs shows.
    void SetUp() override
    {
        mod_pad_transform_reset();
        RAZOvePadOutput drained;
        const RAZOvePadFrame f{44, 0, 0xFFFF, {128, 128, 128, 128}, 0, 0, 0, 0};
        mod_pad_transform_run(0, &f, nullptr, &drained);
        mod_pad_transform_run(1, &f, nullptr, &drained);
        s_transform_calls = 0;
        s_transform_result = 1;
    }
    static constexpr RAZOvePadFrame k_frame{44, 0, 0xFFF0, {1, 2, 3, 4}, 1, 7, 9, 10};
};

TEST_F(ModTransform, DescriptorChecks)
{
    struct Case {
        const char *what;
        RAZOvePadTransform desc;
        bool accepted;
        const char *message;
    };
    // The fields are size, allowed-type mask, initial type and callback. Bit t of the mask permits
    // type t: 0x3 permits 0 and 1, and 0x2 with initial type 0 fails because bit 0 is clear. The
    // last row's 0x10 does match its initial type 4, but is refused because 4 is beyond the known
    // types.
    const Case k_cases[] = {
        {"good", {24, 0x3, 1, transform}, true, nullptr},
        {"initial type not allowed", {24, 0x2, 0, transform},
         false, "korvalith: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback set, "
                "allowed_types 0x2, initial_type 0"},
        {"no callback", {24, 0x1, 0, nullptr}, false, "callback NULL"},
        {"size", {20, 0x1, 0, transform}, false, "struct_size 20 (expected 24)"},
        {"no types", {24, 0x0, 0, transform}, false, "allowed_types 0x0"},
        {"too many types", {24, 0x10, 4, transform}, false, "allowed_types 0x10"},
    };
    for (const Case &c : k_cases) {
        // Clears a transform accepted in an earlier round, whose initial type could otherwise show
        // up for a rejected row.
        mod_pad_transform_reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_pad_transform(0, &c.desc), c.accepted) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        else
            EXPECT_TRUE(err.empty()) << c.what;
        EXPECT_EQ(mod_pad_transform_initial_type(0), c.accepted ? 1 : -1) << c.what;
    }
    const RAZOvePadTransform good{24, 0x3, 1, transform};
    EXPECT_FALSE(psx_mod_set_pad_transform(2, &good));
    EXPECT_EQ(mod_pad_transform_initial_type(2), -1);
}

TEST_F(ModTransform, RunValidatesOutputs)
{
    const RAZOvePadTransform desc{24, 0x3, 0, transform};
    ASSERT_TRUE(psx_mod_set_pad_transform(1, &desc));
    RAZOvePadOutput out{};
    s_out_answer = {40, 0xABCD, 1, {5, 6, 7, 8}, 0, 0, 0};
    ASSERT_TRUE(mod_pad_transform_run(1, &k_frame, nullptr, &out));
    EXPECT_EQ(out.buttons, 0xABCDu);
    EXPECT_EQ(out.axis[3], 8u);
    EXPECT_EQ(s_seen_frame.host_flags, 7u);
    // Type 3 is not in the allowed mask: the neutral output, reported.
    s_out_answer = {40, 0x0000, 3, {5, 6, 7, 8}, 0, 0, 0};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(mod_pad_transform_run(1, &k_frame, nullptr, &out));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "korvalith: mod pad transform (player 1) returned an invalid frame (struct_size 40, type 3, buttons "
                  "0x0); delivering neutral (1 so far)"),
              std::string::npos);
    EXPECT_EQ(out.buttons, 0xFFFFu);
    // k_frame has type 1 while the descriptor's initial type is 0, which tells the two possible
    // origins apart.
    EXPECT_EQ(out.pad_type, 1u);  // the frame's type
    EXPECT_EQ(out.axis[0], 128u);
    // A zero answer returns the working output as it was before the call.
    s_transform_result = 0;
    const RAZOvePadOutput given{40, 0x7777, 0, {9, 9, 9, 9}, 1, 2, 3};
    // s_out_answer still holds the forbidden type 3, and the callback writes it again; with a 0
    // result it does not reach out.
    ASSERT_TRUE(mod_pad_transform_run(1, &k_frame, &given, &out));
    EXPECT_EQ(out.buttons, 0x7777u);
    EXPECT_EQ(out.negcon_l, 3u);
    // Without a default output, the working output starts from the frame.
    ASSERT_TRUE(mod_pad_transform_run(1, &k_frame, nullptr, &out));
    EXPECT_EQ(out.buttons, 0xFFF0u);
    EXPECT_EQ(out.axis[1], 2u);
    EXPECT_FALSE(mod_pad_transform_run(0, &k_frame, nullptr, &out));  // none installed for player 0
    EXPECT_FALSE(mod_pad_transform_run(1, nullptr, nullptr, &out));
    EXPECT_FALSE(mod_pad_transform_run(1, &k_frame, nullptr, nullptr));
    // Removal: one neutral output, then nothing.
    ASSERT_TRUE(psx_mod_set_pad_transform(1, nullptr));
    // The frame has buttons pressed (0xFFF0), but the output that follows a removal is neutral and
    // does not start from the frame.
    EXPECT_TRUE(mod_pad_transform_run(1, &k_frame, nullptr, &out));
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_FALSE(mod_pad_transform_run(1, &k_frame, nullptr, &out));
}

// ---------------------------------------------------------------------------------------------------------
// The resolver, through a recording operations record.

struct FakeOps {
    bool guarded = false;
    bool capture_ok = true;
    // Presses bit 0, while the source state below presses bit 1, so a merge of the two can be
    // recognised.
    PsxNetPad captured{0xFFFE, {10, 20, 30, 40}, 1, 1};
    bool source = false;
    RAZOveControllerState state{28, 0xFFFD, 1, 2, 3, 4, 1};
    int32_t released = 0;
    bool transform = false;
    RAZOvePadOutput output{40, 0x00FF, 3, {50, 60, 70, 80}, 11, 12, 13};
    bool host_pad_ok = true;
    // Operation names in call order. The host_extras entry adds none, so it is absent from the
    // expected lists even when it has run.
    std::vector<std::string> calls;
    RAZOvePadFrame frame{};
};
// A global, because the lambdas below capture nothing in order to convert to plain function
// pointers. They ignore the context argument and use this object directly.
FakeOps s_ops;

// Filled by position, so the order has to match the members of PadExtOps.
const PadExtOps k_ops = {
    &s_ops,
    [](void *) { s_ops.calls.push_back("guard"); return s_ops.guarded; },
    [](void *, int32_t, PsxNetPad *pad, bool guarded) {
        s_ops.calls.push_back(guarded ? "capture guarded" : "capture");
        if (s_ops.capture_ok)
            *pad = s_ops.captured;
        return s_ops.capture_ok;
    },
    [](void *, int32_t, RAZOveControllerState *state, int32_t *released) {
        s_ops.calls.push_back("source");
        *state = s_ops.state;
        *released = s_ops.released;
        return s_ops.source;
    },
    [](void *, int32_t, PsxNetPad *pad) {
        s_ops.calls.push_back("release");
        *pad = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};
    },
    [](void *, int32_t, const RAZOveControllerState *state, bool, PsxNetPad *pad) {
        // Sets the first axis, the type and the valid flag but no buttons, which leaves the
        // merging of buttons to the resolver.
        s_ops.calls.push_back("resolve");
        pad->axis[0] = uint8_t(state->left_x);
        pad->type = 1;
        pad->valid = 1;
    },
    [](void *) { s_ops.calls.push_back("mouse reset"); },
    [](void *, bool, uint32_t, uint16_t, uint8_t *rx, uint8_t *ry) {
        s_ops.calls.push_back("mouse fold");
        *rx = 0x11;
        *ry = 0x22;
    },
    [](void *, int32_t, uint32_t *flags, uint32_t *l, uint32_t *r) {
        *flags = 7;
        *l = 200;
        *r = 100;
    },
    [](void *, int32_t, const RAZOvePadFrame *frame, const RAZOvePadOutput *, RAZOvePadOutput *out) {
        s_ops.calls.push_back("transform");
        s_ops.frame = *frame;
        *out = s_ops.output;
        // The output is filled in even when this returns false, so a resolver that ignored the
        // result would deliver buttons 0x00FF.
        return s_ops.transform;
    },
    [](void *, int32_t, uint16_t *buttons, uint8_t axes[4]) {
        s_ops.calls.push_back("host pad");
        *buttons = 0xFFFB;
        axes[0] = 99;
        return s_ops.host_pad_ok;
    },
};

using Calls = std::vector<std::string>;

class Resolver : public ::testing::Test {
protected:
    void SetUp() override { s_ops = FakeOps{}; }
    static PsxNetPad resolve(int32_t player, bool *ok)
    {
        PsxNetPad pad = k_psx_net_pad_neutral;
        *ok = pad_ext_resolve(&k_ops, player, &pad);
        return pad;
    }
};

TEST_F(Resolver, LocalCaptureThenMouseFold)
{
    bool ok = false;
    PsxNetPad pad = resolve(0, &ok);
    EXPECT_TRUE(ok);
    // The source is asked first because a release ends the resolve before any capture. The mouse
    // comes after the transform, whose output type decides whether it may move the sticks.
    EXPECT_EQ(s_ops.calls, (Calls{"guard", "source", "capture", "transform", "mouse fold"}));
    EXPECT_EQ(pad.buttons, 0xFFFE);
    EXPECT_EQ(pad.axis[2], 0x11);  // the local mouse drove the right stick
    EXPECT_EQ(s_ops.frame.host_flags, 7u);
    EXPECT_EQ(s_ops.frame.left_trigger, 200u);
    // Player 1 has no local mouse; a failed capture keeps the port as it was.
    s_ops = FakeOps{};
    s_ops.capture_ok = false;
    resolve(1, &ok);
    EXPECT_FALSE(ok);
    // A failed capture skips the transform, and player 1 gets no mouse step either; the same
    // failure on player 0 below ends with a mouse reset.
    EXPECT_EQ(s_ops.calls, (Calls{"guard", "source", "capture"}));
    s_ops = FakeOps{};
    s_ops.capture_ok = false;
    resolve(0, &ok);
    EXPECT_EQ(s_ops.calls.back(), "mouse reset");
}

TEST_F(Resolver, DigitalPadsShowTheirRealSticksToTransforms)
{
    // Type 0 is a digital pad. It adds the host pad step between capture and transform, and the
    // transform sees that step's buttons, 0xFFFB, instead of the captured 0xFFFE.
    s_ops.captured.type = 0;
    bool ok = false;
    resolve(1, &ok);
    EXPECT_EQ(s_ops.calls, (Calls{"guard", "source", "capture", "host pad", "transform"}));
    EXPECT_EQ(s_ops.frame.buttons, 0xFFFBu);
    EXPECT_EQ(s_ops.frame.axis[0], 99u);
}

TEST_F(Resolver, SourcesMergeWithLocalButtons)
{
    s_ops.source = true;
    bool ok = false;
    PsxNetPad pad = resolve(1, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s_ops.calls, (Calls{"guard", "source", "capture", "resolve", "transform"}));
    // Active-low masks merge by AND: 0xFFFE & 0xFFFD = 0xFFFC.
    EXPECT_EQ(pad.buttons, 0xFFFC);  // pressed on either side
    EXPECT_EQ(pad.axis[0], 1);
    // A released source neutralises the port and stops there.
    s_ops = FakeOps{};
    s_ops.source = true;
    s_ops.released = 1;
    pad = resolve(0, &ok);
    EXPECT_TRUE(ok);
    // Neither the capture nor the transform runs, although the source also reports a state.
    EXPECT_EQ(s_ops.calls, (Calls{"guard", "source", "release", "mouse reset"}));
    EXPECT_EQ(pad.buttons, 0xFFFF);
}

TEST_F(Resolver, TransformOutputsByType)
{
    s_ops.transform = true;
    bool ok = false;
    PsxNetPad pad = resolve(0, &ok);
    // A type 3 record packs its axes as twist, L, I, II, the order in which psx_pad_apply_to_sio
    // takes them apart. Twist comes from the output's axis[0]; the other three come from its
    // NeGcon fields, and the axis values 60, 70 and 80 go unused.
    EXPECT_EQ(pad.type, 3);
    EXPECT_EQ(pad.buttons, 0x00FF);
    EXPECT_EQ(pad.axis[0], 50);  // twist
    EXPECT_EQ(pad.axis[1], 13);  // L
    EXPECT_EQ(pad.axis[2], 11);  // I
    EXPECT_EQ(pad.axis[3], 12);  // II
    EXPECT_EQ(s_ops.calls.back(), "mouse reset");  // no mouse on a NeGcon
    s_ops = FakeOps{};
    s_ops.transform = true;
    s_ops.output.pad_type = 0;
    pad = resolve(1, &ok);
    // A digital result has no sticks: the axes are centred although the output carried 50 to 80.
    // Type 2 below passes them on.
    EXPECT_EQ(pad.axis[0], 0x80);
    EXPECT_EQ(pad.axis[3], 0x80);
    s_ops = FakeOps{};
    s_ops.transform = true;
    s_ops.output.pad_type = 2;
    pad = resolve(1, &ok);
    EXPECT_EQ(pad.axis[3], 80);
}

// Under the save-state input guard a transform still runs, but nothing reaches the guest.
TEST_F(Resolver, GuardedFramesAreNeutral)
{
    s_ops.guarded = true;
    s_ops.transform = true;
    bool ok = false;
    PsxNetPad pad = resolve(0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s_ops.calls, (Calls{"guard", "source", "capture guarded", "transform", "mouse reset"}));
    // host_extras would give 200 here; under the guard the transform is shown a released trigger.
    EXPECT_EQ(s_ops.frame.left_trigger, 0u);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    // The type still follows the transform, so only the input is neutralised. Neutral for a NeGcon
    // is a twist of 0x80 with L at 0, not 0x80 on every axis.
    EXPECT_EQ(pad.type, 3);
    EXPECT_EQ(pad.axis[0], 0x80);
    EXPECT_EQ(pad.axis[1], 0);
    s_ops = FakeOps{};
    s_ops.guarded = true;
    pad = resolve(0, &ok);
    EXPECT_TRUE(ok);
    // Without a transform the guard still turns the mouse fold of an ordinary frame into a reset.
    EXPECT_EQ(s_ops.calls, (Calls{"guard", "source", "capture guarded", "transform", "mouse reset"}));
}

TEST_F(Resolver, IncompleteRecordsAndBlockers)
{
    PadExtOps ops = k_ops;
    PsxNetPad pad = k_psx_net_pad_neutral;
    ops.mouse_fold = nullptr;
    EXPECT_FALSE(pad_ext_resolve(&ops, 0, &pad));
    ops = k_ops;
    // This entry is required as long as source_sample is set, even though the fake source has
    // nothing to deliver.
    ops.source_resolve = nullptr;
    EXPECT_FALSE(pad_ext_resolve(&ops, 0, &pad));
    ops.source_sample = nullptr;
    EXPECT_TRUE(pad_ext_resolve(&ops, 0, &pad));  // without a source the resolve step is not needed
    // These four are optional: with all of them null and no source, the capture and the mouse
    // entries are enough to resolve the pad.
    ops.guard_active = nullptr;
    ops.pad_transform = nullptr;
    ops.host_extras = nullptr;
    ops.host_pad = nullptr;
    EXPECT_TRUE(pad_ext_resolve(&ops, 0, &pad));
    EXPECT_FALSE(pad_ext_resolve(nullptr, 0, &pad));
    EXPECT_FALSE(pad_ext_resolve(&k_ops, 0, nullptr));
    uint32_t blockers[10] = {};
    EXPECT_TRUE(pad_ext_live(blockers));
    // Ten zeros mean that nothing blocks. Setting the last entry shows that the check reaches the
    // end of the array.
    blockers[9] = 1;
    EXPECT_FALSE(pad_ext_live(blockers));
    EXPECT_FALSE(pad_ext_live(nullptr));
}

} // namespace
