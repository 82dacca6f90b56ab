// The GLSL path's emulation of the fixed-function pipeline: the program
// classes, the shadow copy of the emulated state as uniforms, the two matrix
// stacks and the streamed-drawing ring.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "renderer/tr_local.h"

namespace zaln {

// A GLSL program of a vertex and a fragment shader, from two files (kind 1)
// or two source strings (kind 2).
class OglProgram {
public:
    enum Kind { KIND_NONE = 0, KIND_FILES = 1, KIND_SOURCES = 2 };

    virtual ~OglProgram();
    virtual OglProgram *createFromSources(const char *vertexSource, const char *fragmentSource) const = 0;
    virtual OglProgram *createFromFiles(const char *firstName, const char *secondName) const = 0;
    virtual bool reload();
    // Builds a fresh copy of this program; this one is not touched.
    virtual bool tryReload();
    virtual void unload();

    GLuint program() const { return program_; }

protected:
    GLuint program_ = 0;
    int kind_ = KIND_NONE;
    std::string firstName_, secondName_;
    const char *vertexSource_ = nullptr;
    const char *fragmentSource_ = nullptr;
    GLuint vertexShader_ = 0, fragmentShader_ = 0;
};

// The program that emulates the fixed-function state, with its locations.
class OglTessProgram : public OglProgram {
public:
    enum Location {
        A_POSITION, A_COLOUR, A_TEXCOORD0, A_TEXCOORD1,
        U_PROJECTION, U_MODEL_VIEW, U_USE_ALPHA_TEST, U_ALPHA_TEST_FUNC, U_ALPHA_TEST_REF, U_TEX_ENV0, U_TEX_ENV1,
        U_USE_MULTITEXTURING, U_TEX_2D0, U_TEX_2D1, U_PRIMARY_COLOR, U_USE_FOG, U_FOG_MODE, U_FOG_DIST_MODE,
        U_FOG_HINT, U_FOG_COLOR, U_FOG_DENSITY, U_FOG_START, U_FOG_END,
        NUM_LOCATIONS
    };

    ~OglTessProgram() override;
    OglProgram *createFromSources(const char *vertexSource, const char *fragmentSource) const override;
    OglProgram *createFromFiles(const char *firstName, const char *secondName) const override;
    bool reload() override;
    void unload() override;

    // The program over the embedded sources.
    static OglTessProgram *CreateEmbedded();
    int location(Location which) const { return locations_[which]; }

    // A GL program that draws the emulated state: this program itself, or a
    // build of its sources with the values that choose between the
    // pipeline's alternatives written in as constants (the texture
    // environments, multitexturing, the alpha function, the kind of fog).
    // A software driver runs every branch of a shader for every fragment, so
    // the general program pays on each pixel for all it could do; a
    // specialised one does only what the state asks for. The pictures are
    // the same, since the same code computes them.
    struct build_t {
        GLuint program;
        int locations[NUM_LOCATIONS];
        uint64_t synced;  // uniform changes up to this count are uploaded
        bool fresh;       // nothing uploaded yet
    };
    // The build for a state key (OglTessUniforms::stateKey); this program's
    // own when the specialised one cannot be built. Null when not built.
    build_t *buildFor(uint32_t key);
    // Whether `program` is one of this program's GL programs.
    bool owns(GLuint program) const;
    // Every build takes every value again at its next commit.
    void refresh();

private:
    void ResetLocations();
    void ForgetBuilds();
    int locations_[NUM_LOCATIONS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    build_t own_{};
    struct variant_t {
        uint32_t key;
        build_t build;
        GLuint vertexShader, fragmentShader;
    };
    std::vector<std::unique_ptr<variant_t>> variants_;
    build_t *last_ = nullptr;  // the build of lastKey_
    uint32_t lastKey_ = 0;
};

}  // namespace zaln

// The emulated fixed-function state: a value and its dirty flag each.
struct OglTessUniforms {
    enum Matrix { PROJECTION = 0, MODEL_VIEW = 1 };

    void resetToDefaults();
    void bindProgram(zaln::OglTessProgram *program);
    void setMatrix(Matrix which, const float matrix[16]);
    void setMultitexturing(bool on);
    void setSamplerUnit(int unit, int value);
    void setTexEnv(int unit, int env);
    void setPrimaryColour(float r, float g, float b, float a);
    void setAlphaTest(bool on, int function, float reference);
    void setFog(bool on, int mode, int distanceMode, int hint, float density, float start, float end,
                const float colour[4]);
    void commit();

    // The key of the specialised build that draws the current values.
    uint32_t stateKey() const;

    template <class T>
    struct value_t {
        T value;
        bool dirty;
        uint64_t changed;  // the change count when the value last changed
    };
    value_t<float[16]> matrices[2];
    value_t<bool> useMultitexturing;
    value_t<int> samplerUnit[2];
    value_t<int> texEnv[2];
    value_t<float[4]> primaryColour;
    value_t<bool> useAlphaTest;
    value_t<int> alphaTestFunction;
    value_t<float> alphaTestReference;
    value_t<bool> useFog;
    value_t<int> fogMode;
    value_t<int> fogDistanceMode;
    value_t<int> fogHint;
    value_t<float> fogDensity;
    value_t<float> fogStart;
    value_t<float> fogEnd;
    value_t<float[4]> fogColour;
    zaln::OglTessProgram *program;
    // Uploads counted for tests of the dirty flags.
    int uploads;
    // Values changed so far (each change takes the next count), the GL
    // program in use and the build the last commit synchronised. The GLSL
    // path leaves its program in use between draws: nothing on that path
    // draws without it.
    uint64_t changes;
    GLuint inUse;
    zaln::OglTessProgram::build_t *committed;
};
extern OglTessUniforms oglUniforms;

// A stack of at most one saved matrix over the current one.
struct OglMatrixStack {
    std::deque<std::array<float, 16>> saved;
    std::array<float, 16> current = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    void load(const float matrix[16]);
    void loadRows(const float rows[4][4]);
    void push();
    void pop();
    void pushIdentity();
    void pushMatrix(const float matrix[16]);
};
extern OglMatrixStack oglProjection, oglModelView;

// The live program of the GLSL path (null elsewhere) and the two stream
// buffers.
extern zaln::OglTessProgram *oglLiveProgram;
extern GLuint oglStreamBuffers[2];
extern int oglStreamPosition;

inline constexpr int STREAM_VERTEXES = 8000;
inline constexpr int STREAM_BUFFER_BYTES = 288000;

// The arrays callers fill before RB_DrawStreamed.
struct streamArrays_t {
    float xyz[STREAM_VERTEXES][4];
    float texCoords[STREAM_VERTEXES][2];
    byte colours[STREAM_VERTEXES][4];
};
extern streamArrays_t streamArrays;

void RB_DrawStreamed(GLenum mode, int count, bool useTexCoords, bool useColours);

// The ring's vertex arrays, set up for a draw through the build in use
// (committed): the attributes in `used` (bits of OglTessProgram's attribute
// locations A_POSITION..A_TEXCOORD1) read the ring, the others are off.
// Binds the ring and points the attributes at their regions once; arrays
// are switched only when a draw needs them otherwise.
void R_StreamArrays(const zaln::OglTessProgram::build_t &build, unsigned used);
// The GLSL probe of start-up: whether the embedded program builds here.
bool R_ProbeGlsl();
void R_CreateStreamBuffers();
void R_DestroyGlsl();
// Copies a matrix stack's current matrix into the uniforms and commits.
void R_CommitMatrix(OglTessUniforms::Matrix which, const OglMatrixStack &stack);
