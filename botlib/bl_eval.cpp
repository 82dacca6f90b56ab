// The precompiler's expression evaluator: the conditions of #if and #elif
// and the numbers that #eval, #evalfloat, $evalint and $evalfloat put into
// the token stream. Integer arithmetic is 32-bit two's complement and wraps,
// so no script can make it trap.
#include <cfloat>
#include <cmath>

#include "botlib/bl_local.h"

namespace {

// Both arrays live on the stack of ComputeExpression, and passing either limit is a reported
// error. The limits are separate because ! and ~ add an operator without adding a value.
constexpr int kMaxValues = 64;
constexpr int kMaxOperators = 64;

// Integer and floating forms of one operand travel side by side, but only the one matching the
// evaluation mode is a usable result. In integer mode, for example, ~ and the shifts change
// intvalue and leave floatvalue as it was.
struct evalValue_t {
    int32_t intvalue;
    double floatvalue;
    int parentheses;
};

struct evalOperator_t {
    int op;
    // Compared only between operators at the same parenthesis depth, where the higher number is
    // applied first.
    int priority;
    // Nesting depth at which the operator stood. It is compared before priority, which is how
    // parentheses win without being stored as tokens of their own.
    int parentheses;
};

// The type must be tested as well, because subtype also holds the NUMBER_ flags of number tokens.
bool IsPunctuation(const scriptToken_t *t, int number) {
    return t->type == TOKEN_PUNCTUATION && t->subtype == number;
}

// Higher numbers bind tighter, and operators sharing a number are applied from left to right. ?
// and : must share one, so that in 1 ? 2 : 3 the ? is applied first and its condition is ready
// when : needs it.
int OperatorPriority(int op) {
    switch (op) {
    case P_BIN_NOT: case P_LOGIC_NOT: return 16;
    case P_MUL: case P_DIV: case P_MOD: return 15;
    case P_ADD: case P_SUB: return 14;
    case P_LSHIFT: case P_RSHIFT: return 13;
    case P_LOGIC_LESS: case P_LOGIC_GREATER: case P_LOGIC_LEQ: case P_LOGIC_GEQ: return 12;
    case P_LOGIC_EQ: case P_LOGIC_UNEQ: return 11;
    case P_BIN_AND: return 10;
    case P_BIN_XOR: return 9;
    case P_BIN_OR: return 8;
    case P_LOGIC_AND: return 7;
    case P_LOGIC_OR: return 6;
    case P_QUESTIONMARK: case P_COLON: return 5;
    // Of the operators that ComputeExpression stores, only ++ and -- end up here. Priority 0 puts
    // them after everything else at their depth.
    default: return 0;
    }
}

// Unary operators take one value and remove none, so the reduction loop has to treat them apart
// both when counting operands and when closing the gap.
bool IsUnary(int op) { return op == P_BIN_NOT || op == P_LOGIC_NOT; }

// Arithmetic is done on uint32_t, where overflow is defined to wrap, and then converted back.
// 2147483647 + 1 thus becomes -2147483648 instead of undefined signed overflow.
int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// Casting a double outside the int32_t range is undefined in C++, so such values are clamped
// first. Values in range are truncated toward zero, so 2.9 gives 2.
int32_t SaturatingInt(double d) {
    // NaN is the one value that differs from itself. It would fail both range tests below and
    // reach the cast.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// Evaluates a token list; 0 after an error, with both results 0.
int ComputeExpression(pcSource_t *source, const scriptToken_t *tokens, int32_t *intvalue, double *floatvalue,
                      int integer) {
    // The work is done in two passes. The first checks the syntax and splits the list into values
    // and operators in source order; the second applies one operator at a time until a single
    // value is left. For 2*(3+4) the values are 2, 3, 4 and the operators are * at depth 0 and +
    // at depth 1.
    evalValue_t values[kMaxValues];
    evalOperator_t ops[kMaxOperators];
    int numValues = 0, numOps = 0;
    int parentheses = 0;
    // lastWasValue tells whether an operand has just been completed, which decides if an operator
    // or an operand may follow and whether a minus is binary. negative is set between a prefix
    // minus and the number it belongs to.
    bool lastWasValue = false, negative = false;
    *intvalue = 0;
    *floatvalue = 0;

    // Sets lastWasValue itself, so the callers need not. It returns false after reporting a full
    // array, and the caller must then give up.
    auto addValue = [&](int32_t i, double f) {
        if (numValues >= kMaxValues) {
            PC_ReportError(source, "out of value space\n");
            return false;
        }
        values[numValues++] = {i, f, parentheses};
        lastWasValue = true;
        return true;
    };

    for (const scriptToken_t *t = tokens; t; t = t->next) {
        switch (t->type) {
        case TOKEN_NAME: {
            // A prefix minus is accepted only in front of a number, so -defined X is refused here.
            if (lastWasValue || negative) {
                PC_ReportError(source, "syntax error in #if/#elif");
                return 0;
            }
            // CollectToken has already expanded the other names, so defined is the only operator
            // word expected in the list.
            if (std::strcmp(t->string, "defined")) {
                PC_ReportError(source, "undefined name %s in #if/#elif", t->string);
                return 0;
            }
            // The loop variable itself is moved over the operand of defined, both with and without
            // parentheses. It has to stop on the last token consumed, because the for loop steps
            // once more. Each step may run off the list, hence the null tests.
            t = t->next;
            bool brace = false;
            if (t && IsPunctuation(t, P_PARENTHESESOPEN)) {
                // These parentheses belong to defined and are consumed here, so they never touch
                // the depth counter.
                brace = true;
                t = t->next;
            }
            if (!t || t->type != TOKEN_NAME) {
                PC_ReportError(source, "defined without name in #if/#elif");
                return 0;
            }
            const int defined = PC_FindDefine(source, t->string) ? 1 : 0;
            if (brace) {
                t = t->next;
                if (!t || !IsPunctuation(t, P_PARENTHESESCLOSE)) {
                    PC_ReportError(source, "defined without ) in #if/#elif");
                    return 0;
                }
            }
            if (!addValue(defined, defined)) return 0;
            break;
        }
        case TOKEN_NUMBER: {
            if (lastWasValue) {
                PC_ReportError(source, "syntax error in #if/#elif");
                return 0;
            }
            int32_t i = Wrap(t->intvalue);
            double f = t->floatvalue;
            if (negative) {
                // Negating as unsigned lets the smallest integer be written: 2147483648 does not
                // fit an int32_t, but 0 - 2147483648 wraps to the bits of -2147483648.
                i = Wrap(0u - t->intvalue);
                f = -f;
            }
            negative = false;
            if (!addValue(i, f)) return 0;
            break;
        }
        case TOKEN_PUNCTUATION: {
            // A pending minus must be followed directly by a number, so -(3) and - -3 both end
            // here.
            if (negative) {
                PC_ReportError(source, "misplaced minus sign in #if/#elif");
                return 0;
            }
            const int op = t->subtype;
            // Parentheses change only the depth and leave lastWasValue alone. That is why 2 (3) is
            // refused at the 3, just as 2 3 would be.
            if (op == P_PARENTHESESOPEN) {
                parentheses++;
                break;
            }
            if (op == P_PARENTHESESCLOSE) {
                parentheses--;
                // Tested at each closing parenthesis and not just at the end, so that )1( fails
                // although its counts balance.
                if (parentheses < 0) {
                    PC_ReportError(source, "too many ) in #if/#elsif");
                    return 0;
                }
                break;
            }
            // The reduction below computes these operators on intvalue only, so in floating point
            // mode they would silently leave the result unchanged.
            if (!integer && (op == P_RSHIFT || op == P_LSHIFT || op == P_MOD || op == P_BIN_AND ||
                             op == P_BIN_OR || op == P_BIN_XOR || op == P_BIN_NOT)) {
                PC_ReportError(source, "illigal operator %s on floating point operands\n", t->string);
                return 0;
            }
            switch (op) {
            case P_LOGIC_NOT:
            case P_BIN_NOT:
                if (lastWasValue) {
                    PC_ReportError(source, "! or ~ after value in #if/#elif");
                    return 0;
                }
                break;
            case P_INC:
            case P_DEC:
                // Reported, yet the pair evaluates to its left value.
                PC_ReportError(source, "++ or -- used in #if/#elif");
                break;
            case P_SUB:
                // With no value before it the minus is a sign, as the second one in 5 - -3 is. It
                // is remembered for the next number and not stored as an operator.
                if (!lastWasValue) {
                    negative = true;
                    break;
                }
                [[fallthrough]];
            case P_MUL: case P_DIV: case P_MOD: case P_ADD: case P_LOGIC_AND: case P_LOGIC_OR:
            case P_LOGIC_GEQ: case P_LOGIC_LEQ: case P_LOGIC_EQ: case P_LOGIC_UNEQ: case P_LOGIC_GREATER:
            case P_LOGIC_LESS: case P_RSHIFT: case P_LSHIFT: case P_BIN_AND: case P_BIN_OR: case P_BIN_XOR:
            case P_COLON: case P_QUESTIONMARK:
                if (!lastWasValue) {
                    PC_ReportError(source, "operator %s after operator in #if/#elif", t->string);
                    return 0;
                }
                break;
            default:
                PC_ReportError(source, "invalid operator %s in #if/#elif", t->string);
                return 0;
            }
            // A sign has been folded into the flag, so there is nothing to push.
            if (negative) break;
            if (numOps >= kMaxOperators) {
                PC_ReportError(source, "out of operator space\n");
                return 0;
            }
            ops[numOps++] = {op, OperatorPriority(op), parentheses};
            lastWasValue = false;
            break;
        }
        default:
            PC_ReportError(source, "unknown %s in #if/#elif", t->string);
            return 0;
        }
    }
    // This also catches an empty list and a bare (), so at least one value exists from here on and
    // values[0] can be read at the end.
    if (!lastWasValue) {
        PC_ReportError(source, "trailing operator in #if/#elif");
        return 0;
    }
    if (parentheses > 0) {
        PC_ReportError(source, "too many ( in #if/#elif");
        return 0;
    }

    // Holds the condition of a ? until its : is applied. There is room for one, so a second ?
    // applied before that : is an error.
    bool gotCondition = false;
    int32_t conditionInt = 0;
    double conditionFloat = 0;
    // Each round applies one operator and removes it, so the loop ends after as many rounds as
    // there were operators. For 1+2*3-4 the rounds are 2*3=6, 1+6=7 and 7-4=3.
    while (numOps > 0) {
        int vi = 0, oi = 0;
        // Walks right to the first operator that its right neighbour does not outrank, by depth
        // first and then by priority. Stopping on equal priority is what makes 7-4-1 come out as
        // (7-4)-1.
        for (; oi + 1 < numOps; oi++) {
            if (ops[oi].parentheses > ops[oi + 1].parentheses) break;
            if (ops[oi].parentheses == ops[oi + 1].parentheses && ops[oi].priority >= ops[oi + 1].priority) break;
            // Every binary operator passed over still has its left operand waiting, so vi counts
            // them and ends as the index of the chosen operator's first operand.
            if (!IsUnary(ops[oi].op)) vi++;
            if (vi >= numValues) {
                PC_ReportError(source, "mising values in #if/#elif");
                return 0;
            }
        }
        const int op = ops[oi].op;
        evalValue_t *v1 = &values[vi];
        evalValue_t *v2 = vi + 1 < numValues ? &values[vi + 1] : nullptr;
        // The first pass lets ++ and -- through without a value in front, so ++ 1 arrives here
        // with one value for a two-operand operator.
        if (!IsUnary(op) && !v2) {
            PC_ReportError(source, "mising values in #if/#elif");
            return 0;
        }
        switch (op) {
        case P_BIN_NOT: v1->intvalue = ~v1->intvalue; break;
        case P_LOGIC_NOT:
            v1->intvalue = !v1->intvalue;
            v1->floatvalue = !v1->floatvalue;
            break;
        case P_MUL:
            v1->intvalue = Wrap(U(v1->intvalue) * U(v2->intvalue));
            v1->floatvalue *= v2->floatvalue;
            break;
        case P_DIV:
            // Each side is divided where its own divisor allows; the mode's
            // side must not be 0.
            if (integer ? !v2->intvalue : !v2->floatvalue) {
                PC_ReportError(source, "divide by zero in #if/#elif\n");
                return 0;
            }
            // In floating point mode the integer side may be 0 while the real divisor is not, so
            // that side is set to 0 instead of being divided.
            if (!v2->intvalue) {
                v1->intvalue = 0;
            } else if (v2->intvalue == -1) {
                // -2147483648 / -1 does not fit an int32_t and can trap on common processors. The
                // wrapping negation gives -2147483648 again, and the ordinary quotient for other
                // values.
                v1->intvalue = Wrap(0u - U(v1->intvalue));
            } else {
                v1->intvalue /= v2->intvalue;
            }
            v1->floatvalue = v2->floatvalue ? v1->floatvalue / v2->floatvalue : 0;
            break;
        case P_MOD:
            if (!v2->intvalue) {
                PC_ReportError(source, "divide by zero in #if/#elif\n");
                return 0;
            }
            // The remainder by -1 is 0 for every integer, but computing it for -2147483648 would
            // overflow just like the division.
            v1->intvalue = v2->intvalue == -1 ? 0 : v1->intvalue % v2->intvalue;
            break;
        case P_ADD:
            v1->intvalue = Wrap(U(v1->intvalue) + U(v2->intvalue));
            v1->floatvalue += v2->floatvalue;
            break;
        case P_SUB:
            v1->intvalue = Wrap(U(v1->intvalue) - U(v2->intvalue));
            v1->floatvalue -= v2->floatvalue;
            break;
        // Shift counts are reduced to 0 to 31, since a count of 32 or more is undefined in C++. A
        // count of 33 shifts by 1, and -1 shifts by 31.
        case P_LSHIFT: v1->intvalue = Wrap(U(v1->intvalue) << (U(v2->intvalue) & 31)); break;
        case P_RSHIFT: v1->intvalue = v1->intvalue >> (U(v2->intvalue) & 31); break;
        case P_LOGIC_GEQ:
            v1->intvalue = v1->intvalue >= v2->intvalue;
            v1->floatvalue = v1->floatvalue >= v2->floatvalue;
            break;
        case P_LOGIC_LEQ:
            v1->intvalue = v1->intvalue <= v2->intvalue;
            v1->floatvalue = v1->floatvalue <= v2->floatvalue;
            break;
        case P_LOGIC_EQ:
            v1->intvalue = v1->intvalue == v2->intvalue;
            v1->floatvalue = v1->floatvalue == v2->floatvalue;
            break;
        case P_LOGIC_UNEQ:
            v1->intvalue = v1->intvalue != v2->intvalue;
            v1->floatvalue = v1->floatvalue != v2->floatvalue;
            break;
        case P_LOGIC_GREATER:
            v1->intvalue = v1->intvalue > v2->intvalue;
            v1->floatvalue = v1->floatvalue > v2->floatvalue;
            break;
        case P_LOGIC_LESS:
            v1->intvalue = v1->intvalue < v2->intvalue;
            v1->floatvalue = v1->floatvalue < v2->floatvalue;
            break;
        case P_LOGIC_AND:
            v1->intvalue = v1->intvalue && v2->intvalue;
            v1->floatvalue = v1->floatvalue && v2->floatvalue;
            break;
        case P_LOGIC_OR:
            v1->intvalue = v1->intvalue || v2->intvalue;
            v1->floatvalue = v1->floatvalue || v2->floatvalue;
            break;
        case P_BIN_AND: v1->intvalue &= v2->intvalue; break;
        case P_BIN_OR: v1->intvalue |= v2->intvalue; break;
        case P_BIN_XOR: v1->intvalue ^= v2->intvalue; break;
        case P_QUESTIONMARK:
            if (gotCondition) {
                PC_ReportError(source, "? after ? in #if/#elif");
                return 0;
            }
            // Both forms are saved, and the : later tests the one for the current mode.
            conditionInt = v1->intvalue;
            conditionFloat = v1->floatvalue;
            gotCondition = true;
            break;
        case P_COLON:
            if (!gotCondition) {
                PC_ReportError(source, ": without ? in #if/#elif");
                return 0;
            }
            if (integer) {
                // v1 and v2 are the two branches by now, because the ? has removed its condition.
                // A true condition leaves v1 in place.
                if (!conditionInt) v1->intvalue = v2->intvalue;
            } else {
                if (!conditionFloat) v1->floatvalue = v2->floatvalue;
            }
            gotCondition = false;
            break;
        default:  // ++ and --: the left value stands
            break;
        }
        if (!IsUnary(op)) {
            // Most operators leave their result in the first operand, so the second one is
            // dropped. A ? drops the condition itself: 0 ? 2 : 3 goes from 0, 2, 3 to 2, 3, and
            // the : then picks 3.
            const int removed = op == P_QUESTIONMARK ? vi : vi + 1;
            for (int k = removed; k + 1 < numValues; k++) values[k] = values[k + 1];
            numValues--;
        }
        for (int k = oi; k + 1 < numOps; k++) ops[k] = ops[k + 1];
        numOps--;
    }
    *intvalue = values[0].intvalue;
    *floatvalue = values[0].floatvalue;
    return 1;
}

// Appends the copy of a token to a list.
void Append(scriptToken_t **first, scriptToken_t **last, const scriptToken_t *token) {
    // The caller's token is a local that the next read overwrites, so the list needs a copy of its
    // own. Finish frees the copies.
    scriptToken_t *t = PC_CopyToken(token);
    if (*last) {
        (*last)->next = t;
    } else {
        *first = t;
    }
    *last = t;
}

// One token of an expression being collected: 1 to go on, 0 after an error.
int CollectToken(pcSource_t *source, const scriptToken_t *token, bool *defined, scriptToken_t **first,
                 scriptToken_t **last) {
    // The flag belongs to the caller and survives between calls. In defined(X) the parenthesis is
    // appended without clearing it, so X is still recognised as the operand.
    if (token->type == TOKEN_NAME) {
        if (*defined) {
            *defined = false;
            // The operand of defined must stay unexpanded, or the test would look up the
            // replacement text and not the name.
            Append(first, last, token);
        } else if (!std::strcmp(token->string, "defined")) {
            *defined = true;
            Append(first, last, token);
        } else {
            pcDefine_t *define = PC_ExpandableDefine(source, token->string);
            if (!define) {
                PC_ReportError(source, "can't evaluate %s, not defined", token->string);
                return 0;
            }
            // Nothing is appended for an expanded define. Its replacement goes into the source,
            // and the caller's next reads bring those tokens through here in turn.
            if (!PC_ExpandDefineIntoSource(source, token, define)) return 0;
        }
        return 1;
    }
    if (token->type == TOKEN_NUMBER || token->type == TOKEN_PUNCTUATION) {
        Append(first, last, token);
        return 1;
    }
    PC_ReportError(source, "can't evaluate %s", token->string);
    return 0;
}

// Takes ownership of the list and frees it whether or not collecting succeeded. A list cut short
// by an error arrives with ok 0 and is not evaluated.
int Finish(pcSource_t *source, scriptToken_t *list, int ok, int32_t *intvalue, double *floatvalue, int integer) {
    if (ok) ok = ComputeExpression(source, list, intvalue, floatvalue, integer);
    PC_FreeTokenList(list);
    if (!ok) {
        *intvalue = 0;
        *floatvalue = 0;
    }
    return ok;
}

void DrainLine(pcSource_t *source) {
    scriptToken_t token;
    while (PC_ReadLineToken(source, &token)) {
    }
}

// Puts a result back into the source as ordinary tokens. The text holds the magnitude only, and a
// negative result gets a separate minus token in front.
void PushNumber(pcSource_t *source, int32_t intvalue, double floatvalue, int integer, bool dollar) {
    scriptToken_t t{};
    t.type = TOKEN_NUMBER;
    t.line = source->scriptstack ? source->scriptstack->line : 0;
    t.linescrossed = 0;
    bool negativeResult;
    if (integer) {
        // Widened before taking the absolute value, because 2147483648, the magnitude of the
        // smallest int32_t, does not fit the type. It does fit the unsigned intvalue field.
        const long long magnitude = std::llabs(static_cast<long long>(intvalue));
        std::snprintf(t.string, sizeof(t.string), "%lld", magnitude);
        t.subtype = NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG;
        t.intvalue = static_cast<uint32_t>(magnitude);
        t.floatvalue = static_cast<double>(magnitude);
        if (dollar) {
            t.intvalue = static_cast<uint32_t>(intvalue);
            t.floatvalue = intvalue;
        }
        negativeResult = intvalue < 0;
    } else {
        const double magnitude = std::fabs(floatvalue);
        // The text is rounded to two decimals while floatvalue keeps the full precision: one third
        // reads 0.33 as text.
        std::snprintf(t.string, sizeof(t.string), "%1.2f", magnitude);
        t.subtype = NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG;
        t.floatvalue = magnitude;
        t.intvalue = static_cast<uint32_t>(SaturatingInt(magnitude));
        if (dollar) {
            t.floatvalue = floatvalue;
            t.intvalue = static_cast<uint32_t>(SaturatingInt(floatvalue));
        }
        negativeResult = floatvalue < 0;
    }
    // Unread tokens come back last in, first out. The number therefore goes in before the minus,
    // so that -5 is read as - and then 5.
    PC_UnreadSourceToken(source, &t);
    if (negativeResult) {
        scriptToken_t minus{};
        std::strcpy(minus.string, "-");
        minus.type = TOKEN_PUNCTUATION;
        minus.subtype = P_SUB;
        minus.line = t.line;
        PC_UnreadSourceToken(source, &minus);
    }
}

int EvalDirective(pcSource_t *source, int integer) {
    // In a skipped block the line is read and dropped without evaluation, so undefined names in it
    // raise no error.
    if (source->skip > 0) {
        DrainLine(source);
        return 1;
    }
    int32_t i;
    double f;
    if (!PC_EvaluateDirectiveLine(source, &i, &f, integer)) return 0;
    PushNumber(source, i, f, integer, false);
    return 1;
}

int EvalDollar(pcSource_t *source, int integer) {
    // In a skipped block the parenthesised expression is dropped with the
    // rest of the block.
    if (source->skip > 0) return 1;
    int32_t i;
    double f;
    if (!PC_EvalParenthesised(source, &i, &f, integer)) return 0;
    PushNumber(source, i, f, integer, true);
    return 1;
}

}  // namespace

int PC_EvaluateDirectiveLine(pcSource_t *source, int32_t *intvalue, double *floatvalue, int integer) {
    *intvalue = 0;
    *floatvalue = 0;
    scriptToken_t token;
    // The first token is read apart from the loop so that an empty line gets its own message.
    if (!PC_ReadLineToken(source, &token)) {
        PC_ReportError(source, "no value after #if/#elif");
        return 0;
    }
    scriptToken_t *first = nullptr, *last = nullptr;
    bool defined = false;
    int ok = 1;
    do {
        if (!CollectToken(source, &token, &defined, &first, &last)) {
            ok = 0;
            break;
        }
    } while (PC_ReadLineToken(source, &token));
    return Finish(source, first, ok, intvalue, floatvalue, integer);
}

int PC_EvalParenthesised(pcSource_t *source, int32_t *intvalue, double *floatvalue, int integer) {
    *intvalue = 0;
    *floatvalue = 0;
    scriptToken_t token;
    if (!PC_ReadSourceToken(source, &token) || !IsPunctuation(&token, P_PARENTHESESOPEN)) {
        PC_ReportError(source, "no leading ( after $evalint/$evalfloat");
        return 0;
    }
    if (!PC_ReadSourceToken(source, &token)) {
        PC_ReportError(source, "nothing to evaluate");
        return 0;
    }
    scriptToken_t *first = nullptr, *last = nullptr;
    bool defined = false;
    // Starts at 1 for the parenthesis already consumed. In (2*(3+4)) the inner pair raises it to 2
    // and back, and the last ) brings it to 0 and ends the loop.
    int depth = 1, ok = 1;
    do {
        if (IsPunctuation(&token, P_PARENTHESESOPEN)) depth++;
        if (IsPunctuation(&token, P_PARENTHESESCLOSE)) depth--;
        // Leaves before collecting, so the outer ) never enters the list. With () the list stays
        // empty, which ComputeExpression reports as an error.
        if (depth <= 0) break;
        if (!CollectToken(source, &token, &defined, &first, &last)) {
            ok = 0;
            break;
        }
    } while (PC_ReadSourceToken(source, &token));
    return Finish(source, first, ok, intvalue, floatvalue, integer);
}

// Inside a skipped block a condition is not evaluated: its value cannot
// matter, and a name it uses need not be defined there.
int OpenEvaluatedBlock(pcSource_t *source, int type) {
    if (source->skip > 0) {
        DrainLine(source);
        // A condition is pushed even though nothing was evaluated, so that a later #elif of this
        // block has its own entry to pop and not that of the enclosing block.
        PC_PushCondition(source, type, 1);
        return 1;
    }
    int32_t value;
    double f;
    // After a failed evaluation no condition is pushed.
    if (!PC_EvaluateDirectiveLine(source, &value, &f, 1)) return 0;
    // The last argument says whether to skip the block, hence the inverted test: any nonzero
    // value, negative ones included, keeps it.
    PC_PushCondition(source, type, value == 0);
    return 1;
}

int PC_DirIf(pcSource_t *source) { return OpenEvaluatedBlock(source, COND_IF); }

int PC_DirElif(pcSource_t *source) {
    int type, skip;
    // The pop has to come before OpenEvaluatedBlock, which pushes the entry that takes its place.
    // In the other order the new entry would be the one removed.
    PC_PopCondition(source, &type, &skip);
    if (!type || type == COND_ELSE) {
        PC_ReportError(source, "misplaced #elif");
        return 0;
    }
    return OpenEvaluatedBlock(source, COND_ELIF);
}

// The flag selects the mode, 1 for 32-bit integers and 0 for floating point: #eval 7/2 yields 3
// and #evalfloat 7/2 yields 3.50.
int PC_DirEval(pcSource_t *source) { return EvalDirective(source, 1); }
int PC_DirEvalFloat(pcSource_t *source) { return EvalDirective(source, 0); }
int PC_DollarEvalInt(pcSource_t *source) { return EvalDollar(source, 1); }
int PC_DollarEvalFloat(pcSource_t *source) { return EvalDollar(source, 0); }
