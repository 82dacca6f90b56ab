// The single-player renderer on the GL call recorder: its export table slot
// by slot, the sort key with the head flag and room for 2048 shaders,
// queued keys that follow a shader inserted in the sorted table, the batch
// limits, gfxinfo's picmip2 line, the settings that differ, the "picmip2"
// images, the fog keywords published in settings, fog off in 2D, and
// models with up to three levels of detail.
#include <cstring>
#include <string>
#include <vector>

#include "renderer/tr_bsp.h"
#include "renderer/tr_flares.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_local.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/image_writers.h"
#include "tools/model_writer.h"
#include "tools/sample_map_writer.h"
#include "tools/bsp_writer.h"

namespace zaln::test {
namespace {

using SpRendererTest = RendererTest;

// Users of the table reach a function by its slot, so the order is part of the interface. The null
// in slot 13, counted from 0, keeps RE_AddPolyToScene and those after it in their places.
TEST_F(SpRendererTest, ExportTableHoldsTheSinglePlayerOrder) {
    ExpectExportSlots({
        ExportAddress(RE_Shutdown), ExportAddress(RE_StartRegistration), ExportAddress(RE_RegisterModel),
        ExportAddress(RE_RegisterSkin), ExportAddress(RE_LoadShader), ExportAddress(RE_LoadShaderWithoutMips),
        ExportAddress(RE_LoadWorldMap), ExportAddress(RE_QuerySkinModel), ExportAddress(RE_ModelSurfaceShader),
        ExportAddress(RE_AttachVisData), ExportAddress(RE_FinishRegistration), ExportAddress(RE_ResetScene),
        ExportAddress(RE_AddRefEntityToScene), nullptr, ExportAddress(RE_AddPolyToScene),
        ExportAddress(RE_AddPolysToScene), ExportAddress(RE_AddDynamicLight), ExportAddress(RE_AddCoronaFlare),
        ExportAddress(RE_ConfigureFog), ExportAddress(R_RenderScene), ExportAddress(RE_SetDrawColor),
        ExportAddress(RE_QueueStretchPic), ExportAddress(RE_QueueGradientPic), ExportAddress(Draw_StretchRaw),
        ExportAddress(RE_UpdateCinematicTexture), ExportAddress(RE_BeginFrame), ExportAddress(RE_FinishFrame),
        ExportAddress(RE_ProjectMarkFragments), ExportAddress(RE_InterpolateTag), ExportAddress(RE_GetModelBounds),
        ExportAddress(RE_RegisterFont), ExportAddress(R_RemapShader), ExportAddress(RE_EmptyOperation),
        ExportAddress(RE_NextEntityToken)});
    // The empty operation takes its arguments and does nothing.
    int value = 7;
    clRendererExports.EmptyOperation(3, &value, nullptr);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(TakeOutput(), "");
}

TEST_F(SpRendererTest, SortKeyCarriesTheHeadFlagAndElevenShaderBits) {
    struct Case {
        int shader, entity, head, fog, dlight;
        uint32_t key;
    };
    // The fields sit at fixed bits: shader from 21, entity from 11, the head flag at 8, fog from 2
    // and the light flag in bits 0 and 1. The first row adds up as 0xA00000 + 0x1800 + 0x100 + 8 +
    // 1 = 0x00A01909. The third row fills each field to its limit, which leaves bits 7, 9 and 10
    // clear.
    const Case cases[] = {
        {5, 3, 1, 2, 1, 0x00A01909u},
        {1500, 1022, 0, 31, 3, (1500u << 21) | (1022u << 11) | (31u << 2) | 3u},
        {2047, 1023, 1, 31, 3, 0xFFFFF97Fu},
        {0, 0, 0, 0, 0, 0},
    };
    // Splitting must give back what was packed, also from shader 1024 up, where the key's top bit
    // is set and a signed key would turn negative and sort first.
    for (const Case &c : cases) {
        const uint32_t key = R_PackSortKey(c.shader, c.entity, c.fog, c.dlight, c.head);
        EXPECT_EQ(key, c.key) << c.shader;
        const sortKeyFields_t f = R_SplitSortKeyFields(key);
        EXPECT_EQ(f.sortedShader, c.shader);
        EXPECT_EQ(f.entityNumber, c.entity);
        EXPECT_EQ(f.headFlag, c.head);
        EXPECT_EQ(f.fogNumber, c.fog);
        EXPECT_EQ(f.dlightFlag, c.dlight);
    }
    // Shader first, then entity, then the head flag, then fog.
    EXPECT_LT(R_PackSortKey(1023, 1023, 31, 3, 1), R_PackSortKey(1024, 0, 0, 0, 0));
    // In each pair the smaller key holds the largest values in its lower fields, so a field
    // spilling into the one above it would turn the order round.
    EXPECT_LT(R_PackSortKey(7, 4, 31, 3, 1), R_PackSortKey(7, 5, 0, 0, 0));
    EXPECT_LT(R_PackSortKey(7, 4, 31, 3, 0), R_PackSortKey(7, 4, 0, 0, 1));
    // Eleven bits number shaders 0 to 2047; a larger table would need a wider field.
    EXPECT_EQ(MAX_SHADERS, 2048);
}

TEST_F(SpRendererTest, QueuedKeysFollowAShaderInsertedBeforeThem) {
    const std::string script =
        "order/opaque\n{\n{\nmap *white\n}\n}\n"
        "order/blend\n{\n{\nmap *white\nblendfunc blend\n}\n}\n"
        "order/portal\n{\nportal\n{\nmap *white\n}\n}\n";
    // The script has to exist before StartQuiet, because the shaders looked up afterwards come
    // from the scripts found at the start.
    ri.fileWrite("scripts/order.shader", script.data(), static_cast<int>(script.size()));
    StartQuiet();
    shaderRecord_t *blend = R_LookupShader("order/blend", LIGHTMAP_2D, 1);
    ASSERT_NE(blend, nullptr);
    static drawSurfaceRecord_t records[2];
    // The other fields are nonzero here, so a rewrite of the key that kept only the shader number
    // would show.
    records[0].sort = R_PackSortKey(blend->sortedIndex, 1022, 2, 1, 1);
    records[1].sort = R_PackSortKey(tr.defaultShader->sortedIndex, 3, 0, 0, 0);
    auto *command = static_cast<drawSurfsCommand_t *>(R_GetCommandBuffer(static_cast<int>(sizeof(drawSurfsCommand_t))));
    ASSERT_NE(command, nullptr);
    // The draw command is built by hand, as the insertion finds queued surfaces by going through
    // the command buffer. The records it points to are static and outlive this function.
    command->commandId = RCMD_DRAW_SURFACES;
    command->drawSurfs = records;
    command->numDrawSurfs = 2;
    const int before = blend->sortedIndex;
    // A portal sorts before blended shaders: the blended one moves up.
    ASSERT_NE(R_LookupShader("order/portal", LIGHTMAP_2D, 1), nullptr);
    // The new shader takes a place at or before the blended one, whose index grows by one. A
    // queued key left as it was would now name a different shader.
    ASSERT_EQ(blend->sortedIndex, before + 1);
    const sortKeyFields_t moved = R_SplitSortKeyFields(records[0].sort);
    // Going through the table from the rewritten key must lead back to the same shader, with
    // entity, fog, light and head flag untouched.
    EXPECT_EQ(R_ShaderAtSortedIndex(moved.sortedShader), blend);
    EXPECT_EQ(moved.entityNumber, 1022);
    EXPECT_EQ(moved.fogNumber, 2);
    EXPECT_EQ(moved.dlightFlag, 1);
    EXPECT_EQ(moved.headFlag, 1);
    // The second record proves that one pass mends the whole list and that the default shader's
    // key still leads to it.
    EXPECT_EQ(R_ShaderAtSortedIndex(R_SplitSortKeyFields(records[1].sort).sortedShader), tr.defaultShader);
    // The command is not run: the list ends where it began.
    command->numDrawSurfs = 0;
}

// The numbers run from 0 to 6 without a gap, so a command added in the middle would move all those
// behind it.
TEST_F(SpRendererTest, CommandNumbersHaveNoRotatedPicture) {
    EXPECT_EQ(RCMD_END, 0);
    EXPECT_EQ(RCMD_SET_COLOR, 1);
    EXPECT_EQ(RCMD_STRETCH_PIC, 2);
    EXPECT_EQ(RCMD_GRADIENT_PIC, 3);
    EXPECT_EQ(RCMD_DRAW_SURFACES, 4);
    EXPECT_EQ(RCMD_DRAW_BUFFER, 5);
    EXPECT_EQ(RCMD_SWAP_BUFFERS, 6);
}

TEST_F(SpRendererTest, BatchesHoldFourThousandVertexes) {
    StartQuiet();
    EXPECT_EQ(tess.maxShaderVerts, 4000);
    // Six indexes for each vertex of a full batch: 6 * 4000.
    EXPECT_EQ(tess.maxShaderIndicies, 24000);
    RB_StartSurface(tr.defaultShader, 0);
    // The counts are set by hand to bring the batch one vertex short of the limit without building
    // surfaces: 3999 + 4 is past 4000.
    tess.numVertexes = 3999;
    tess.numIndexes = 3;
    // A quad no longer fits: the batch is drawn and a new one begun.
    RB_CheckOverflow(4, 6);
    EXPECT_EQ(tess.numVertexes, 0);
    EXPECT_EQ(tess.numIndexes, 0);
    // The limit itself is already too much. A single surface of 4000 vertexes cannot fit even an
    // empty batch, so the largest is 3999, and the request drops instead of drawing in a loop.
    EXPECT_NE(ExpectDrop([] { RB_CheckOverflow(4000, 6); }).find("RB_CheckOverflow: verts > MAX (4000 > 4000)"),
              std::string::npos);
    // Empties the batch again so that nothing drawn later includes these made-up counts.
    tess.numVertexes = tess.numIndexes = 0;
}

TEST_F(SpRendererTest, GfxinfoPrintsPicmip2AfterPicmip) {
    Set("r_picmip2", "2");
    StartQuiet();
    const std::string out = Execute("gfxinfo");
    const size_t picmip = out.find("picmip: 0\n");
    ASSERT_NE(picmip, std::string::npos) << out;
    // The text "picmip: 0" and its line end take 10 characters, so comparing from there demands
    // that picmip2 is the very next line.
    EXPECT_EQ(out.compare(picmip + 10, 11, "picmip2: 2\n"), 0) << out;
    Set("r_picmip2", "0");
}

TEST_F(SpRendererTest, SettingsThatDifferFromTheOtherPrograms) {
    // Set before the start, since the point is that registration leaves a value already there
    // alone.
    Set("r_flareFade", "9");
    StartQuiet();
    // A player's flare fade survives the start; fog needs no cheats.
    EXPECT_STREQ(Cvar_StringOf("r_flareFade"), "9");
    EXPECT_EQ(r_kestfog->flags & CVF_CHEAT, 0u);
    EXPECT_STREQ(Cvar_StringOf("r_ati_truform_normalmode"), "GL_PN_TRIANGLES_NORMAL_MODE_LINEAR");
    for (const char *name : {"r_mapFogColor", "r_waterFogColor", "r_savegameFogColor"})
        EXPECT_STREQ(Cvar_StringOf(name), "0") << name;
    Set("r_flareFade", "5");
}

// Cases here write their shader scripts and images through the renderer's import table first and
// start the renderer afterwards, so that the start finds them.
class SpShaderTest : public RendererTest {
protected:
    void StartWith(const std::string &script) {
        ri.fileWrite("scripts/sp.shader", script.data(), static_cast<int>(script.size()));
        StartQuiet();
    }
    // Writes an evenly coloured image of four bytes a pixel, each 200. The tests look at sizes and
    // flags, so the content does not matter.
    static void WriteImage(const char *name, int width, int height) {
        const std::vector<byte> pixels(static_cast<size_t>(width * height * 4), 200);
        const std::vector<uint8_t> tga = tools::TGA_Encode(width, height, pixels.data());
        ri.fileWrite(name, tga.data(), static_cast<int>(tga.size()));
    }
};

TEST_F(SpShaderTest, FogKeywordsArePublishedInSettingsAndLeaveTheFogSlots) {
    StartWith(
        "fog/map\n{\nfogvars ( 0.5 0.5 0.5 ) 2000\n{\nmap *white\n}\n}\n"
        "fog/dense\n{\nfogvars ( 1 0 0 ) 0.0002\n{\nmap *white\n}\n}\n"
        "fog/water\n{\nwaterfogvars ( 0 0 1 ) 800\n{\nmap *white\n}\n}\n"
        "fog/waterdensity\n{\nwaterfogvars ( 0 0 1 ) 0.5\n{\nmap *white\n}\n}\n"
        "fog/waterzero\n{\nwaterfogvars ( 1 1 1 ) 0\n{\nmap *white\n}\n}\n");
    // Both slots are copied before the lookups, for the byte comparison at the end: the keywords
    // may change the settings but not the fog itself.
    const fogSettings_t mapSlot = fogVars.records[FOGVAR_MAP];
    const fogSettings_t waterSlot = fogVars.records[FOGVAR_WATER];
    // Looking the shader up is what parses its text, so each setting is published at that moment
    // and the last shader read wins.
    ASSERT_NE(R_LookupShader("fog/map", LIGHTMAP_2D, 1), nullptr);
    EXPECT_STREQ(Cvar_StringOf("r_mapFogColor"), "0 2000 2000.000000 0.500000 0.500000 0.500000 0");
    R_LookupShader("fog/dense", LIGHTMAP_2D, 1);
    // A value below 1 is a density: it stands in the third place and the distance becomes 5. A
    // larger value such as 2000 is a distance and stands in the second place.
    EXPECT_STREQ(Cvar_StringOf("r_mapFogColor"), "0 5 0.000200 1.000000 0.000000 0.000000 0");
    R_LookupShader("fog/water", LIGHTMAP_2D, 1);
    // Water fog differs in two places: a distance is published with the fixed density text 1.1,
    // and the last number is 200 instead of 0.
    EXPECT_STREQ(Cvar_StringOf("r_waterFogColor"), "0 800 1.1 0.000000 0.000000 1.000000 200");
    R_LookupShader("fog/waterdensity", LIGHTMAP_2D, 1);
    EXPECT_STREQ(Cvar_StringOf("r_waterFogColor"), "0 5 0.500000 0.000000 0.000000 1.000000 200");
    R_LookupShader("fog/waterzero", LIGHTMAP_2D, 1);
    // A water value of 0 publishes nothing, so the setting still holds the blue fog of the shader
    // before it and not white.
    EXPECT_STREQ(Cvar_StringOf("r_waterFogColor"), "0 5 0.500000 0.000000 0.000000 1.000000 200");
    // No fog slot was touched.
    const fogSettings_t after = fogVars.records[FOGVAR_MAP];
    EXPECT_EQ(std::memcmp(&mapSlot, &after, sizeof(after)), 0);
    EXPECT_EQ(std::memcmp(&waterSlot, &fogVars.records[FOGVAR_WATER], sizeof(waterSlot)), 0);
    // A new start resets them.
    clRendererExports.Shutdown(1);
    StartQuiet();
    EXPECT_STREQ(Cvar_StringOf("r_mapFogColor"), "0");
    EXPECT_STREQ(Cvar_StringOf("r_waterFogColor"), "0");
}

TEST_F(SpShaderTest, Picmip2ShadersReduceTheirImagesByTheirOwnSetting) {
    // Set before the start so that the images load under it. Each step halves both sides, so 2
    // turns 256 into 64.
    Set("r_picmip2", "2");
    WriteImage("textures/face.tga", 256, 256);
    WriteImage("textures/wall.tga", 256, 256);
    StartWith(
        "sp/face\n{\npicmip2\n{\nmap textures/face.tga\n}\n}\n"
        "sp/wall\n{\n{\nmap textures/wall.tga\n}\n}\n"
        "sp/nomip\n{\nnomipmap\n{\nmap textures/wall.tga\n}\n}\n");
    shaderRecord_t *face = R_LookupShader("sp/face", LIGHTMAP_2D, 1);
    shaderRecord_t *wall = R_LookupShader("sp/wall", LIGHTMAP_2D, 1);
    const textureImage_t *faceImage = face->stages[0]->textures[0].images[0];
    const textureImage_t *wallImage = wall->stages[0]->textures[0].images[0];
    // The keyword stands before the stage, and its flag must reach the images that the stage
    // loads.
    EXPECT_EQ(faceImage->characterMip, 1);
    EXPECT_EQ(faceImage->uploadWidth, 64);
    EXPECT_EQ(faceImage->uploadHeight, 64);
    EXPECT_EQ(wallImage->characterMip, 0);
    // The wall shader lacks the keyword, so r_picmip2 does not touch its image, which keeps its
    // full width.
    EXPECT_EQ(wallImage->uploadWidth, 256);
    // The same image with the other characterMip is the first one, warned.
    Set("developer", "1");
    TakeOutput();
    // The image is found by its name, so asking with the other flag does not load a second copy.
    // The first one keeps its reduced size, and the difference is reported as a warning.
    EXPECT_EQ(R_FindImageFile("textures/face.tga", 1, 1, GL_REPEAT, 0), faceImage);
    EXPECT_NE(TakeOutput().find("WARNING: reused image textures/face.tga with mixed characterMIP parm"),
              std::string::npos);
    // With matching flags the same image comes back in silence, which ties the warning to the
    // mismatch and not to the reuse.
    EXPECT_EQ(R_FindImageFile("textures/face.tga", 1, 1, GL_REPEAT, 1), faceImage);
    EXPECT_EQ(TakeOutput(), "");
    // "nomipmap" is not a keyword of this program.
    R_LookupShader("sp/nomip", LIGHTMAP_2D, 1);
    // The unknown keyword draws a warning that names both the word and the shader.
    EXPECT_NE(TakeOutput().find("WARNING: unknown general shader parameter 'nomipmap' in 'sp/nomip'"),
              std::string::npos);
    Set("developer", "0");
    Set("r_picmip2", "0");
}

TEST_F(SpShaderTest, ImageCacheRecordsHoldFiveTokens) {
    Set("r_picmip2", "1");
    WriteImage("textures/cached.tga", 64, 64);
    // Four numbers follow the name, and the last of them, 10497, is the value of GL_REPEAT.
    const std::string cache = "textures/cached.tga 1 1 1 10497\n";
    ri.fileWrite("image.cache", cache.data(), static_cast<int>(cache.size()));
    StartQuiet();
    const textureImage_t *image = R_FindImageFile("textures/cached.tga", 1, 1, GL_REPEAT, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->characterMip, 1);
    EXPECT_EQ(image->wrapClampMode, GL_REPEAT);
    // One step of reduction: 64 halves to 32.
    EXPECT_EQ(image->uploadWidth, 32);
    Set("r_picmip2", "0");
}

TEST_F(SpRendererTest, PicturesAreDrawnWithoutFog) {
    StartQuiet();
    // Fills the water slot and then switches to it with time 0, so that the first R_EnableGLFog
    // has a fog to turn on.
    RE_ConfigureFog(FOGVAR_WATER, 0, 1000, 1, 0, 0, 1);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_WATER, 0, 0, 0, 0, 0);
    R_EnableGLFog();
    // Counts only the calls whose first argument is GL_FOG, since glEnable and glDisable are also
    // recorded for other states.
    const auto fogSwitches = [](const char *name) {
        int n = 0;
        for (const GLCall &call : CallsNamed(name)) n += call.I(0) == GL_FOG;
        return n;
    };
    ASSERT_EQ(fogSwitches("glEnable"), 1);
    // Forgets the calls made so far, so the counts below belong to the 2D part alone.
    Recorder().calls.clear();
    RB_Enter2D();
    EXPECT_EQ(fogSwitches("glDisable"), 1);
    // While drawing in 2D fog is not switched on again.
    R_EnableGLFog();
    EXPECT_EQ(fogSwitches("glEnable"), 0);
    // Leaves 2D mode by hand; with the flag still set, fog would stay off for whatever is drawn
    // next.
    backEnd.projection2D = 0;
}

TEST_F(SpRendererTest, DynamicLightsAreScaled) {
    StartQuiet();
    const vec3_t origin = {0, 0, 0};
    // A scale of 0 leaves no radius, and the light is not added at all rather than stored with
    // radius 0. At 0.5 the radius of 200 is stored as 100.
    Set("r_dlightScale", "0");
    clRendererExports.AddDynamicLight(origin, 200, 1, 1, 1, 0);
    EXPECT_EQ(trv.lists->numDlights, 0);
    Set("r_dlightScale", "0.5");
    clRendererExports.AddDynamicLight(origin, 200, 1, 1, 1, 0);
    ASSERT_EQ(trv.lists->numDlights, 1);
    EXPECT_FLOAT_EQ(trv.lists->dlights[0].radius, 100);
    Set("r_dlightScale", "1.0");
}

TEST_F(SpRendererTest, FogSlotsFollowTheSinglePlayerRules) {
    StartQuiet();
    // Density exactly 1 is linear.
    RE_ConfigureFog(FOGVAR_WATER, 0, 800, 0, 0, 1, 1.0f);
    EXPECT_EQ(fogVars.records[FOGVAR_WATER].mode, GL_LINEAR);
    EXPECT_FLOAT_EQ(fogVars.records[FOGVAR_WATER].density, 1);
    // A switch with time 0 is taken at the next update, without blending.
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_WATER, 0, 0, 0, 0, 0);
    // The switch fills the target slot only. The current slot follows when R_FarClipFromFog runs
    // the update, so it is checked after that call.
    EXPECT_EQ(fogVars.records[FOGVAR_TARGET].finishTime, 0);
    R_FarClipFromFog();
    EXPECT_EQ(fogVars.records[FOGVAR_CURRENT].registered, 1);
    EXPECT_FLOAT_EQ(fogVars.records[FOGVAR_CURRENT].end, 800);
    // A switch to the map fog ends the fog, whatever the map fog held.
    RE_ConfigureFog(FOGVAR_MAP, 0, 500, 1, 0, 0, 2);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_MAP, 50, 0, 0, 0, 0);
    EXPECT_EQ(fogVars.records[FOGVAR_MAP].registered, 0);
    EXPECT_EQ(fogVars.records[FOGVAR_TARGET].registered, 0);
    EXPECT_EQ(fogVars.lastSwitched, 0);
    // The fog in use ends at the next update too, even though the switch asked for a time of 50.
    R_FarClipFromFog();
    EXPECT_EQ(fogVars.records[FOGVAR_CURRENT].registered, 0);
}

TEST_F(SpRendererTest, SkyPortalViewsKeepSkyAndTheRestApart) {
    const std::string script = "sky/portal\n{\nskyparms - 512 -\n}\n";
    ri.fileWrite("scripts/sky.shader", script.data(), static_cast<int>(script.size()));
    StartQuiet();
    shaderRecord_t *sky = R_LookupShader("sky/portal", LIGHTMAP_NONE, 1);
    // The batch counts as sky by its shader's stage iterator, so the test makes sure that skyparms
    // has set it before relying on it.
    ASSERT_EQ(sky->stageIterator, RB_IterateSkyStage);
    struct Case {
        bool skyView, drawsAll, skyBatch, drawn;
    };
    // Once a sky scene has been seen, the normal view leaves out sky batches and draws the rest,
    // and the sky view does the opposite. In the last case the sky view is told to draw
    // everything, so a batch that is not sky is drawn there as well.
    const Case cases[] = {
        {false, false, true, false}, {false, false, false, true}, {true, false, false, false},
        {true, false, true, true},   {true, true, false, true},
    };
    for (const Case &c : cases) {
        backEnd.skySceneSeen = 1;
        backEnd.skySceneDrawsAll = c.drawsAll;
        backEnd.sceneFlags = c.skyView ? RDF_SKYSCENE : 0;
        RB_StartSurface(c.skyBatch ? sky : tr.defaultShader, 0);
        // One triangle is enough: an empty batch would return early and count as not drawn for the
        // wrong reason.
        tess.numVertexes = 3;
        tess.numIndexes = 3;
        for (int i = 0; i < 3; i++) tess.indexes[i] = i;
        // The counter of drawn shaders tells whether RB_EndSurface went on to draw; the difference
        // is taken because it grows with each case.
        const int before = backEnd.pc.shaders;
        RB_EndSurface();
        EXPECT_EQ(backEnd.pc.shaders - before, c.drawn ? 1 : 0)
            << c.skyView << c.drawsAll << c.skyBatch;
        // A batch left out must be emptied as well, or its triangles would be drawn with the next
        // one.
        EXPECT_EQ(tess.numIndexes, 0);
    }
    // These back-end fields are shared state, so they are cleared again for the drawing that
    // follows.
    backEnd.skySceneSeen = backEnd.skySceneDrawsAll = backEnd.sceneFlags = 0;
    tess.numVertexes = 0;
}

TEST_F(SpShaderTest, SurfaceParmsAndVertexLightCollapse) {
    WriteImage("textures/wall.tga", 8, 8);
    Set("r_vertexLight", "1");  // latched: taken at the start
    Set("r_uifullscreen", "0");  // a full-screen menu keeps the stages
    StartWith(
        "sp/nosight\n{\nsurfaceparm ai_nosight\n{\nmap *white\n}\n}\n"
        "sp/clipshot\n{\nsurfaceParm clipshot\n{\nmap *white\n}\n}\n"
        "sp/wall\n{\n{\nmap $lightmap\n}\n{\nmap textures/wall.tga\nblendfunc filter\n}\n}\n");
    // The two scripts spell the keyword surfaceparm and surfaceParm, so this also shows that its
    // case does not matter.
    EXPECT_EQ(R_LookupShader("sp/nosight", LIGHTMAP_2D, 1)->contents, 0x1000);
    EXPECT_EQ(R_LookupShader("sp/clipshot", LIGHTMAP_2D, 1)->contents, 0x2000);
    // Lightmap 0 makes this a world surface with a lightmap stage to give up, unlike the 2D
    // lookups above.
    shaderRecord_t *wall = R_LookupShader("sp/wall", 0, 1);
    Set("r_vertexLight", "0");
    ASSERT_EQ(wall->numStages, 1);
    const shaderStage_t *stage = wall->stages[0];
    // Of the two stages the wall texture stays and the lightmap goes; the light now comes from the
    // vertex colours.
    EXPECT_STREQ(stage->textures[0].images[0]->name, "textures/wall.tga");
    EXPECT_EQ(stage->rgbGen, RGBGEN_EXACT_VERTEX);
    // The kept stage was to be multiplied onto the lightmap. As the first stage it has nothing
    // beneath it, so its blend bits must be gone and it has to write depth.
    EXPECT_EQ(stage->stateBits & 0xff, 0u);
    EXPECT_NE(stage->stateBits & GLS_DEPTHMASK_TRUE, 0u);
    EXPECT_EQ(wall->stages[1], nullptr);
}

TEST_F(SpRendererTest, SpotLightFlaresTakeTheBuiltInSpotLightShader) {
    StartQuiet();
    ASSERT_NE(tr.spotLightShader, nullptr);
    EXPECT_STREQ(tr.spotLightShader->name, "spotLight");
    EXPECT_EQ(tr.projectionShadowShader, nullptr);
    struct Case {
        int flags;
        shaderRecord_t *shader;
    };
    // Bit 2 of the value chooses the spot light shader, with or without bit 1. The plain flare
    // stands between the two spot lights, so each case has to change the batch's shader.
    for (const Case &c : {Case{3, tr.spotLightShader}, Case{1, tr.flareShader}, Case{2, tr.spotLightShader}}) {
        flareRecord_t flare{};
        flare.requestedVisible = c.flags;
        // Eye space looks along the negative z axis, so -10 places the flare in front of the
        // viewer.
        flare.eyeZ = -10;
        flare.scale = 1;
        flare.drawIntensity = 1;
        RB_DrawFlare(&flare);
        // RB_DrawFlare leaves the shader of its batch in tess, which shows the choice without
        // reading the recorded calls.
        EXPECT_EQ(tess.shader, c.shader) << c.flags;
    }
}

// Sets up a full start and a map load for each case. The lighting settings are put back in
// TearDown rather than at the end of a case, so a failed ASSERT cannot leave them on for the next
// one.
class SpWorldTest : public RendererTest {
protected:
    void TearDown() override {
        Set("r_fullbright", "0");
        Set("r_vertexLight", "0");
        RendererTest::TearDown();
    }
    // The order matters: the script is written before registration, and the map before
    // LoadWorldMap reads it. Other entity text may replace the map's own. The output of both steps
    // is thrown away.
    static void StartAndLoad(const std::string &entities = "") {
        tools::bspLumps_t map = tools::SampleMap_Build();
        if (!entities.empty()) map.entities = entities;
        // Every shader of the map drawn white over its lightmap.
        std::string script;
        // Each map shader gets a lightmap stage and a filter stage, so how the lighting settings
        // change the lightmap can be seen on real two-stage shaders.
        for (const auto &shader : map.shaders)
            script += std::string(shader.shader) + "\n{\n{\nmap $lightmap\n}\n{\nmap *white\nblendfunc filter\n}\n}\n";
        ri.fileWrite("scripts/map.shader", script.data(), static_cast<int>(script.size()));
        // A case may start twice, so each start begins with an empty hunk.
        Hunk_Clear();
        InstallFakeWindow({});
        glConfigRecord_t config{};
        clRendererExports.StartRegistration(&config);
        const std::vector<uint8_t> bytes = tools::BSP_Write(map);
        ri.fileWrite("maps/sp.bsp", bytes.data(), static_cast<int>(bytes.size()));
        TakeOutput();
        clRendererExports.LoadWorldMap("maps/sp.bsp");
        TakeOutput();
    }
};

TEST_F(SpWorldTest, FullbrightWorldsTakeTheWhiteLightmapAndTheFogStays) {
    // Both settings are on at once to show which one wins: the surfaces get the white lightmap and
    // not vertex lighting.
    Set("r_fullbright", "1");
    Set("r_vertexLight", "1");
    StartAndLoad();
    ASSERT_NE(tr_world, nullptr);
    int lit = 0;
    for (int i = 0; i < tr_world->numSurfaces; i++) {
        const shaderRecord_t *shader = tr_world->surfaces[i].shader;
        // Surfaces that fell back to the default shader say nothing about the lightmap choice and
        // are passed over.
        if (shader == tr.defaultShader) continue;
        EXPECT_EQ(shader->lightmapIndex, LIGHTMAP_WHITE) << shader->name;
        lit++;
    }
    // Without this, a map whose surfaces were all passed over would let the loop succeed without
    // checking anything.
    EXPECT_GT(lit, 0);
    // The load ends without a switch to the map fog.
    EXPECT_EQ(fogVars.records[FOGVAR_TARGET].registered, 0);
    EXPECT_EQ(fogVars.lastSwitched, 0);
}

TEST_F(SpWorldTest, VertexRemapsApplyWithVertexLightingOnly) {
    // The key names the shader to replace and its replacement, parted by a semicolon.
    const std::string entities =
        "{\n\"classname\" \"worldspawn\"\n\"vertexremapshader\" \"textures/sample/wall;textures/sample/floor\"\n}\n";
    StartAndLoad(entities);
    // Looks the wall up as a vertex-lit shader and tells whether a replacement hangs on it, as the
    // remap is kept on the record itself.
    const auto remapped = [] {
        shaderRecord_t *wall = R_LookupShader("textures/sample/wall", LIGHTMAP_BY_VERTEX, 1);
        return wall->remappedShader != nullptr;
    };
    EXPECT_FALSE(remapped());
    // The renderer is shut down and started again with the setting on, because the remaps are read
    // while the world loads.
    clRendererExports.Shutdown(1);
    Set("r_vertexLight", "1");
    StartAndLoad(entities);
    EXPECT_TRUE(remapped());
}

// Starts the renderer before each case, so model files may be written at any point up to their
// registration. TearDown puts r_lodbias back even when a case stops early.
class SpModelTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        StartQuiet();
    }
    void TearDown() override {
        Set("r_lodbias", "0");
        RendererTest::TearDown();
    }
    // The sample box at a level of detail: every level has data of its own.
    static void WriteLevel(const std::string &name, int level) {
        const std::vector<uint8_t> bytes = tools::MD3_Encode(tools::SampleModels_BoxLevel(level));
        ri.fileWrite(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    }
    // Empties the output first, so the text returned holds nothing but the model list.
    static std::string Listing() {
        TakeOutput();
        R_ListModels_f();
        return TakeOutput();
    }
};

TEST_F(SpModelTest, ThreeLevelFilesMakeThreeLevels) {
    WriteLevel("models/b.md3", 0);
    WriteLevel("models/b_1.md3", 1);
    WriteLevel("models/b_2.md3", 2);
    const modelRecord_t *model = R_ModelForHandle(clRendererExports.RegisterModel("models/b.md3"));
    EXPECT_EQ(model->numLods, 3);
    for (int level = 0; level < 3; level++) ASSERT_NE(model->md3[level], nullptr) << level;
    // Different pointers show that each level was read from its own file and not shared with a
    // neighbour.
    EXPECT_NE(model->md3[0], model->md3[1]);
    EXPECT_NE(model->md3[1], model->md3[2]);
    // The number in brackets counts the levels with data of their own, not the slots filled.
    EXPECT_NE(Listing().find(" : (3) models/b.md3"), std::string::npos);
    EXPECT_EQ(model->headModel, 0);

    // With r_lodbias 1 the finest file is not read: level 0 shares level 1.
    Set("r_lodbias", "1");
    WriteLevel("models/c.md3", 0);
    WriteLevel("models/c_1.md3", 1);
    WriteLevel("models/c_2.md3", 2);
    const modelRecord_t *biased = R_ModelForHandle(clRendererExports.RegisterModel("models/c.md3"));
    EXPECT_EQ(biased->numLods, 3);
    // All three slots are usable, but slot 0 points at the data of level 1, so the listing shows 2
    // where numLods is 3.
    EXPECT_EQ(biased->md3[0], biased->md3[1]);
    EXPECT_NE(Listing().find(" : (2) models/c.md3"), std::string::npos);
}

TEST_F(SpModelTest, MissingLevelsAreFilledFromTheNextCoarserOne) {
    // Levels 2 and 0 without level 1: the base file is still read.
    WriteLevel("models/gap.md3", 0);
    WriteLevel("models/gap_2.md3", 2);
    const modelRecord_t *gap = R_ModelForHandle(clRendererExports.RegisterModel("models/gap.md3"));
    ASSERT_EQ(gap->kind, MODEL_MD3);
    // The number of levels comes from the coarsest file found, so a hole below it still leaves
    // three slots, and each must point at data because drawing may pick any of them.
    EXPECT_EQ(gap->numLods, 3);
    for (int level = 0; level < gap->numLods; level++) ASSERT_NE(gap->md3[level], nullptr) << level;
    // Slot 1 shares level 2, the next coarser one, while slot 0 has the base file's own data;
    // hence the 2 in the listing.
    EXPECT_EQ(gap->md3[1], gap->md3[2]);
    EXPECT_NE(gap->md3[0], gap->md3[1]);
    EXPECT_NE(Listing().find(" : (2) models/gap.md3"), std::string::npos);

    // Levels 1 and 2 without the base file: slot 0 takes level 1.
    WriteLevel("models/nobase_1.md3", 1);
    WriteLevel("models/nobase_2.md3", 2);
    const int nobaseHandle = clRendererExports.RegisterModel("models/nobase.md3");
    // Handle 0 means failure, so a missing base file alone must not fail the model.
    ASSERT_NE(nobaseHandle, 0);
    const modelRecord_t *nobase = R_ModelForHandle(nobaseHandle);
    ASSERT_EQ(nobase->kind, MODEL_MD3);
    EXPECT_EQ(nobase->numLods, 3);
    ASSERT_NE(nobase->md3[1], nullptr);
    EXPECT_NE(nobase->md3[1], nobase->md3[2]);
    // Slot 0 takes level 1 and not level 2: a gap is filled from its nearest coarser neighbour.
    EXPECT_EQ(nobase->md3[0], nobase->md3[1]);

    // A model of one file.
    WriteLevel("models/one.md3", 0);
    const modelRecord_t *one = R_ModelForHandle(clRendererExports.RegisterModel("models/one.md3"));
    EXPECT_EQ(one->numLods, 1);
    EXPECT_NE(one->md3[0], nullptr);
    // A name whose level file would not fit its buffer has no such level.
    const std::string longName = "models/" + std::string(MAX_QPATH - 12, 'x') + ".md3";
    // The name is 7 + (MAX_QPATH - 12) + 4 = MAX_QPATH - 1 characters, the longest that fits with
    // its NUL. Adding _1 or _2 makes it two characters longer, so those files cannot be named,
    // while the base file must still load.
    ASSERT_LT(longName.size(), static_cast<size_t>(MAX_QPATH));
    WriteLevel(longName, 0);
    const modelRecord_t *longModel = R_ModelForHandle(clRendererExports.RegisterModel(longName.c_str()));
    EXPECT_EQ(longModel->kind, MODEL_MD3);
    EXPECT_EQ(longModel->numLods, 1);
}

TEST_F(SpModelTest, LevelFilesThatWillNotLoad) {
    // A file of the right kind that its loader refuses: the version is wrong.
    const auto writeBroken = [](const std::string &name) {
        std::vector<uint8_t> bytes = tools::MD3_Encode(tools::SampleModels_BoxLevel(0));
        // Byte 4 is the low byte of the version, which follows the four-byte identifier. With the
        // identifier left whole, the file reaches the MD3 loader and is refused there.
        bytes[4] = 99;
        ri.fileWrite(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    };
    // A finer level that would not load ends the levels: the coarser one
    // is kept for every slot and the base file is not read.
    WriteLevel("models/stop.md3", 0);
    writeBroken("models/stop_1.md3");
    WriteLevel("models/stop_2.md3", 2);
    const modelRecord_t *stop = R_ModelForHandle(clRendererExports.RegisterModel("models/stop.md3"));
    ASSERT_EQ(stop->kind, MODEL_MD3);
    EXPECT_EQ(stop->numLods, 3);
    ASSERT_NE(stop->md3[2], nullptr);
    // Slots 0 and 1 both point at level 2. The base file is good, so sharing in slot 0 proves that
    // loading stopped at the broken level.
    EXPECT_EQ(stop->md3[1], stop->md3[2]);
    EXPECT_EQ(stop->md3[0], stop->md3[2]);

    // A base file that would not load fails the model, whatever loaded
    // before it, and the listing shows nothing of it as loaded.
    writeBroken("models/bad.md3");
    WriteLevel("models/bad_2.md3", 2);
    EXPECT_EQ(clRendererExports.RegisterModel("models/bad.md3"), 0);
    // The second call meets the record left by the first and must answer 0 as well, not hand out a
    // handle to the failed model.
    EXPECT_EQ(clRendererExports.RegisterModel("models/bad.md3"), 0);
    const std::string listing = Listing();
    // Size 0 and no levels, although level 2 had loaded before the base file failed.
    EXPECT_NE(listing.find("       0 : (0) models/bad.md3\n"), std::string::npos) << listing;
    // The total counts the loaded models only.
    const modelRecord_t *loaded = R_ModelForHandle(clRendererExports.RegisterModel("models/stop.md3"));
    // stop.md3 is already registered, so asking again returns its record. The total equals its
    // size alone, which shows that the failed model adds nothing.
    EXPECT_NE(listing.find(va("%8i : Total models\n", loaded->dataSize)), std::string::npos) << listing;
}

TEST_F(SpModelTest, HeadModelsAreNamedSoCaseSensitively) {
    WriteLevel("players/x/head.md3", 0);
    WriteLevel("players/y/Head.md3", 0);
    // The two paths end in the same word but for its first letter, and only the lower-case file
    // sets the flag.
    EXPECT_EQ(R_ModelForHandle(clRendererExports.RegisterModel("players/x/head.md3"))->headModel, 1);
    EXPECT_EQ(R_ModelForHandle(clRendererExports.RegisterModel("players/y/Head.md3"))->headModel, 0);
}

}  // namespace
}  // namespace zaln::test
