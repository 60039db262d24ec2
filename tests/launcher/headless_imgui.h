// An ImGui context with no window for drawing the launcher's pages in tests: the display size, the font
// atlas built, the launcher's default theme current; frames run a drawing inside one full-size window.
#pragma once
#include "launcher/launcher_imgui.h"

#include <imgui.h>

#include <functional>

class HeadlessImGui {
public:
    HeadlessImGui(float width, float height)
    {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        io.IniFilename = nullptr;
        unsigned char *pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        g_th = &theme;
    }
    ~HeadlessImGui() { ImGui::DestroyContext(); }
    HeadlessImGui(const HeadlessImGui &) = delete;
    HeadlessImGui &operator=(const HeadlessImGui &) = delete;
    void frame(const std::function<void()> &draw, ImGuiWindowFlags flags = 0)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("page", nullptr, flags);
        draw();
        ImGui::End();
        ImGui::Render();
    }
    const LauncherTheme &theme = *launcher_theme_for_platform(nullptr);
};
