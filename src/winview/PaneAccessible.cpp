/*
 * Wraps the standard accessibility object of a window in one that gives its own name and, for a
 * pane, its own role and value and a read-only state. The two exported functions differ only in
 * the flag they hand to ObjectFor, which creates the standard object, wraps it and turns the
 * wrapper into the result for WM_GETOBJECT. The wrapper lives by its reference count, so it can
 * outlast the call that made it. Questions about a child element are passed on to the standard
 * object.
 */
#include "winview/PaneAccessible.h"

#include <oleacc.h>

#include <algorithm>
#include <utility>

const IID PANE_IID_ACCESSIBLE = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

namespace {

// The string goes to the COM caller, which frees it. With the length given, an empty text becomes
// an empty string and not a null one.
BSTR Bstr(const std::wstring& text)
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

std::wstring WindowTextOf(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(std::max(0, GetWindowTextW(window, text.data(), length + 1))));
    return text;
}

// Only a VT_I4 variant can mean the window itself; a variant of another type goes on to the
// standard object.
bool IsSelf(const VARIANT& child)
{
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The standard object with the pane's name, role, state and value (a box:
// its name alone); every other question goes to the standard object.
class PaneAccessible final : public IAccessible {
public:
    // Takes over the caller's reference to the standard object without adding one; the destructor
    // releases it.
    PaneAccessible(HWND pane, std::wstring name, IAccessible* standard, bool isPane)
        : m_hPane(pane), m_name(std::move(name)), m_pStandard(standard), m_bPane(isPane)
    {
    }
    ~PaneAccessible() { m_pStandard->Release(); }
    PaneAccessible(const PaneAccessible&) = delete;
    PaneAccessible& operator=(const PaneAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves for all
        // three. This also keeps COM's rule that IUnknown is the same pointer each time it is
        // asked for.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, PANE_IID_ACCESSIBLE)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_nReferences); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local, because the member no longer exists after the delete.
        const LONG left = InterlockedDecrement(&m_nReferences);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch: none of its own, as the standard objects' own.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IAccessible: the pane's own answers.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (!IsSelf(child))
            return m_pStandard->get_accName(child, name);
        *name = Bstr(m_name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        // The value is read from the window at each question, so it follows the pane's scrolling.
        // A box leaves this to its standard object.
        if (!IsSelf(child) || !m_bPane)
            return m_pStandard->get_accValue(child, value);
        *value = Bstr(WindowTextOf(m_hPane));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        if (!IsSelf(child) || !m_bPane)
            return m_pStandard->get_accRole(child, role);
        role->vt = VT_I4;
        role->lVal = ROLE_SYSTEM_TEXT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        // The standard object answers first, so its other state bits, such as focus, are kept. The
        // read-only bit is added only to a numeric answer, since a state may also come as another
        // variant type.
        const HRESULT result = m_pStandard->get_accState(child, state);
        if (SUCCEEDED(result) && m_bPane && IsSelf(child) && state->vt == VT_I4)
            state->lVal |= STATE_SYSTEM_READONLY;
        return result;
    }

    // The rest: the standard object's.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return m_pStandard->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return m_pStandard->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return m_pStandard->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override
    {
        return m_pStandard->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override
    {
        return m_pStandard->get_accHelp(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return m_pStandard->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override
    {
        return m_pStandard->get_accKeyboardShortcut(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return m_pStandard->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return m_pStandard->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* text) override
    {
        return m_pStandard->get_accDefaultAction(child, text);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override
    {
        return m_pStandard->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override
    {
        return m_pStandard->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return m_pStandard->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override
    {
        return m_pStandard->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return m_pStandard->accDoDefaultAction(child);
    }
    // The name and value come from this program, so setting them from outside is refused without
    // asking the standard object.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    HWND m_hPane;
    std::wstring m_name;
    IAccessible* m_pStandard;
    // False for a box, which replaces only the name.
    bool m_bPane;
    // Starts at 1 for the creator, ObjectFor, which gives that reference up when it is done.
    LONG m_nReferences = 1;
};

// Gives 0 for every failure, which both exported functions pass on as meaning that there is no
// object.
LRESULT ObjectFor(HWND window, const std::wstring& name, WPARAM wParam, bool pane)
{
    IAccessible* standard = nullptr;
    if (FAILED(CreateStdAccessibleObject(window, OBJID_CLIENT, PANE_IID_ACCESSIBLE, reinterpret_cast<void**>(&standard)))
        || standard == nullptr)
        return 0;
    auto* object = new PaneAccessible(window, name, standard, pane);
    const LRESULT result = LresultFromObject(PANE_IID_ACCESSIBLE, wParam, object);
    // If LresultFromObject failed, this takes the count from 1 to 0 and deletes the wrapper, which
    // in turn releases the standard object.
    object->Release();  // LresultFromObject holds its own reference
    // A failure comes back as an error code; whatever is not above 0 is reduced to 0, so that no
    // caller hands it to Windows as an object.
    return result > 0 ? result : 0;
}

}  // namespace

LRESULT PaneAccessibleObject(HWND pane, const std::wstring& name, WPARAM wParam)
{
    return ObjectFor(pane, name, wParam, true);
}

LRESULT NamedAccessibleObject(HWND box, const std::wstring& name, WPARAM wParam)
{
    return ObjectFor(box, name, wParam, false);
}
