// The GL state cache: texture bindings, face culling, texture units, the
// state-bit word of a stage and the texture environment. Each function
// compares with what it set last and calls GL only for a change, since the
// back end calls them once per stage of every surface.
#include "renderer/tr_glsl.h"

// Keeps a copy of the GL state in glState so that repeated requests cost only a comparison.
// GL_Bind and GL_TexEnv act on the unit in glState.currentTmu, so GL_SelectTexture has to come
// before them when the unit changes. GL_State works out which bits differ from the last word and
// touches those parts alone. On the GLSL path the alpha test and texture environment go to shader
// uniforms instead of fixed-function calls. A direct GL call that changes any of this elsewhere
// would leave the copy wrong, and later requests could be dropped.
glStateCache_t glState;

void GL_Bind(textureImage_t *image) {
    if (!image) {
        ri.printMessage(PRINT_WARNING, "GL_Bind: NULL image\n");
        image = tr.defaultImage;
    }
    GLuint texture = image->textureObject;
    // The substitute changes only what GL binds; frameUsed below is still written to the image
    // that was asked for.
    if (r_nobind->integer && tr.dlightImage) texture = tr.dlightImage->textureObject;
    if (glState.currentTextures[glState.currentTmu] == texture) return;
    image->frameUsed = tr.frameCount;
    glState.currentTextures[glState.currentTmu] = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
}

void GL_SetCull(int cullType) {
    // Only the cull type is compared, so a change of viewIsMirror alone does not get past this
    // test.
    if (glState.faceCulling == cullType) return;
    glState.faceCulling = cullType;
    if (cullType == CT_TWO_SIDED) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    // A mirror reverses the winding of everything it shows.
    const bool back = (cullType == CT_BACK_SIDED) != (backEnd.viewIsMirror != 0);
    // CT_BACK_SIDED culls GL_BACK in a normal view (true != false) and GL_FRONT in a mirror (true
    // != true).
    glCullFace(back ? GL_BACK : GL_FRONT);
}

void GL_SelectTexture(int unit) {
    if (glState.currentTmu == unit) return;
    if (unit != 0 && unit != 1) R_Error(ERRLVL_DROP, "GL_SelectTexture: unit = %i", unit);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    // Fixed-function texture coordinate arrays follow the client unit, which GL keeps apart from
    // the active unit, so both must move together.
    if (glPath == GLPATH_FIXED) glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glState.currentTmu = unit;
}

namespace {

GLenum SourceBlend(uint32_t bits) {
    switch (bits & GLS_SRCBLEND_BITS) {
    case GLS_SRCBLEND_ZERO: return GL_ZERO;
    case GLS_SRCBLEND_ONE: return GL_ONE;
    case GLS_SRCBLEND_DST_COLOR: return GL_DST_COLOR;
    case GLS_SRCBLEND_ONE_MINUS_DST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case GLS_SRCBLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case GLS_SRCBLEND_DST_ALPHA: return GL_DST_ALPHA;
    case GLS_SRCBLEND_ONE_MINUS_DST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case GLS_SRCBLEND_ALPHA_SATURATE: return GL_SRC_ALPHA_SATURATE;
    // Nothing is returned after this, so the function relies on R_Error not coming back.
    default: R_Error(ERRLVL_DROP, "GL_State: invalid src blend state bits\n");
    }
}

GLenum DestinationBlend(uint32_t bits) {
    switch (bits & GLS_DSTBLEND_BITS) {
    case GLS_DSTBLEND_ZERO: return GL_ZERO;
    case GLS_DSTBLEND_ONE: return GL_ONE;
    case GLS_DSTBLEND_SRC_COLOR: return GL_SRC_COLOR;
    case GLS_DSTBLEND_ONE_MINUS_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case GLS_DSTBLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case GLS_DSTBLEND_DST_ALPHA: return GL_DST_ALPHA;
    case GLS_DSTBLEND_ONE_MINUS_DST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    default: R_Error(ERRLVL_DROP, "GL_State: invalid dst blend state bits\n");
    }
}

}  // namespace

void GL_State(uint32_t stateBits) {
    // The argument is the whole wanted state, not a change to it: a bit left out is switched off.
    // Going from A|B to A|C leaves B and C in diff, and A costs nothing.
    const uint32_t diff = stateBits ^ glState.glStateBits;
    if (!diff) return;

    if (diff & GLS_DEPTHFUNC_EQUAL) glDepthFunc((stateBits & GLS_DEPTHFUNC_EQUAL) ? GL_EQUAL : GL_LEQUAL);

    if (diff & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
        // Both fields zero means no blending. Once either is set both are translated, so each must
        // hold a listed factor.
        if (stateBits & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
            // Translated before glEnable, so a bad factor leaves the blend state untouched.
            const GLenum source = SourceBlend(stateBits);
            const GLenum destination = DestinationBlend(stateBits);
            glEnable(GL_BLEND);
            glBlendFunc(source, destination);
        } else {
            glDisable(GL_BLEND);
        }
    }

    // This mask also governs glClear, so depth writes must be on for a depth clear to work.
    if (diff & GLS_DEPTHMASK_TRUE) glDepthMask((stateBits & GLS_DEPTHMASK_TRUE) ? GL_TRUE : GL_FALSE);
    if (diff & GLS_POLYMODE_LINE)
        glPolygonMode(GL_FRONT_AND_BACK, (stateBits & GLS_POLYMODE_LINE) ? GL_LINE : GL_FILL);
    if (diff & GLS_DEPTHTEST_DISABLE) {
        if (stateBits & GLS_DEPTHTEST_DISABLE) glDisable(GL_DEPTH_TEST);
        else glEnable(GL_DEPTH_TEST);
    }

    if ((diff & GLS_ATEST_BITS) && glPath == GLPATH_GLSL) {
        switch (stateBits & GLS_ATEST_BITS) {
        case GLS_ATEST_GT_0: oglUniforms.setAlphaTest(true, GL_GREATER, 0.0f); break;
        // This test and the next split at 0.5: alpha 0.49 passes only here, 0.5 only the other.
        case GLS_ATEST_LT_80: oglUniforms.setAlphaTest(true, GL_LESS, 0.5f); break;
        case GLS_ATEST_GE_80: oglUniforms.setAlphaTest(true, GL_GEQUAL, 0.5f); break;
        // Hands the current function and reference back, so only the enable flag changes.
        default: oglUniforms.setAlphaTest(false, oglUniforms.alphaTestFunction.value, oglUniforms.alphaTestReference.value); break;
        }
        oglUniforms.commit();
    } else if (diff & GLS_ATEST_BITS) {
        switch (stateBits & GLS_ATEST_BITS) {
        case 0: glDisable(GL_ALPHA_TEST); break;
        case GLS_ATEST_GT_0:
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.0f);
            break;
        case GLS_ATEST_LT_80:
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_LESS, 0.5f);
            break;
        case GLS_ATEST_GE_80:
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GEQUAL, 0.5f);
            break;
        default: break;
        }
    }
    glState.glStateBits = stateBits;
}

void GL_TexEnv(int env) {
    // GL keeps an environment for each texture unit, hence one cached value per unit.
    if (env == glState.texEnv[glState.currentTmu]) return;
    switch (env) {
    case GL_ADD:
    case GL_REPLACE:
    case GL_MODULATE:
    case GL_DECAL: break;
    default: R_Error(ERRLVL_DROP, "GL_TexEnv: invalid env '%d' passed\n", env);
    }
    glState.texEnv[glState.currentTmu] = env;
    if (glPath == GLPATH_GLSL) {
        oglUniforms.setTexEnv(glState.currentTmu, env);
        oglUniforms.commit();
    } else {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(env));
    }
}
