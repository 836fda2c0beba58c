// VARNO's page script: the frame (start-up, display modes, window control) and the parts built on it.
(() => {
  'use strict';

  // ---------------------------------------------------------------------------------------------
  // Frame: where the page runs
  // ---------------------------------------------------------------------------------------------

  const query = new URLSearchParams(location.search);
  const isDemo = query.get('demo') === '1';
  const appBridge = window.appBridge;
  const isApp = !!appBridge && typeof appBridge.invoke === 'function';
  const native = isApp && !isDemo;
  if (isApp) document.body.classList.add('app-window');

  const version = 'VARNO v2.0.0';
  const SAVE_FAILED = '설정을 저장하지 못했어요.';
  const LOAD_FAILED = '창 설정을 불러오지 못했어요.';
  const FIT_MIN = 280;
  const FIT_MAX = 560;
  const NOTICE_PAUSE_MS = 30000;
  // setTimeout fires at once for delays past this, so longer ones never get a timer.
  const TIMER_MAX_MS = 2147483647;
  const NUDGE_KEYS = {
    ArrowUp: [0, -1],
    ArrowDown: [0, 1],
    ArrowLeft: [-1, 0],
    ArrowRight: [1, 0],
  };

  // ---------------------------------------------------------------------------------------------
  // Frame: helpers shared by every part of the page
  // ---------------------------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);
  const all = (selector) => Array.from(document.querySelectorAll(selector));
  const ignore = () => {};

  function put(id, value) {
    $(id).textContent = value == null ? '' : String(value);
  }

  function hide(id, hidden) {
    $(id).classList.toggle('hidden', !!hidden);
  }

  function click(id, fn) {
    $(id).addEventListener('click', fn);
  }

  function node(cls, value = '', tag = 'span') {
    const element = document.createElement(tag);
    element.className = cls;
    element.textContent = value == null ? '' : String(value);
    return element;
  }

  function mark(button, on) {
    button.classList.toggle('on', !!on);
    button.setAttribute('aria-pressed', on ? 'true' : 'false');
  }

  function report(message) {
    lastError = message;
    put('reconnectMsg', message);
  }

  function read(key) {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  }

  function save(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch {
      report(SAVE_FAILED);
    }
  }

  // Async so that a bridge that throws still answers with a rejected promise.
  async function invoke(name, args) {
    return appBridge.invoke(name, args === undefined ? {} : args);
  }

  function subscribe(name, handler) {
    if (typeof appBridge.listen !== 'function') return;
    try {
      Promise.resolve(appBridge.listen(name, handler)).catch(ignore);
    } catch {
      // Without the tray's events the page still works.
    }
  }

  function isField(element) {
    return !!element && (element.matches('input, select, textarea') || element.isContentEditable);
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: state
  // ---------------------------------------------------------------------------------------------

  let opacity = 'translucent';
  let autoCollapseMs = 4000;
  let autoCollapseTimer = null;
  let envPauseTimer = null;
  let pointerInside = false;
  let lastFullHeight = 0;
  let lastError = '';

  // Owned by the setup part: an environment check or install runs; an IDE link run runs.
  let checkingEnv = false;
  let settingUp = false;

  // ---------------------------------------------------------------------------------------------
  // Frame: display modes
  // ---------------------------------------------------------------------------------------------

  function isFullMode() {
    return !$('shell').classList.contains('mini');
  }

  function isOnboarding() {
    return $('shell').classList.contains('onboarding-open');
  }

  function applyMode(mini, notifyNative) {
    if (mini && isOnboarding()) return;
    $('shell').classList.toggle('mini', !!mini);
    lastFullHeight = 0;
    if (mini) pointerInside = false;
    else scheduleFit();
    if (isApp && notifyNative) invoke('set_window_mode', { mini: !!mini }).catch(ignore);
    if (mini) cancelAutoCollapse();
    else scheduleAutoCollapse();
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: automatic collapse
  // ---------------------------------------------------------------------------------------------

  function cancelAutoCollapse() {
    if (autoCollapseTimer) clearTimeout(autoCollapseTimer);
    autoCollapseTimer = null;
  }

  function scheduleAutoCollapse() {
    cancelAutoCollapse();
    if (checkingEnv || settingUp || envPauseTimer || isOnboarding()) return;
    if (!isApp || !isFullMode() || pointerInside) return;
    // 0 is off; a stored delay may also be one that no timer can hold.
    if (!(autoCollapseMs > 0 && autoCollapseMs <= TIMER_MAX_MS)) return;
    autoCollapseTimer = setTimeout(() => {
      autoCollapseTimer = null;
      if (!isFullMode() || pointerInside || document.hidden) return;
      applyMode(true, true);
    }, autoCollapseMs);
  }

  function pauseForNotice() {
    cancelAutoCollapse();
    if (envPauseTimer) clearTimeout(envPauseTimer);
    envPauseTimer = setTimeout(() => {
      envPauseTimer = null;
      scheduleAutoCollapse();
    }, NOTICE_PAUSE_MS);
  }

  function pointerIn() {
    pointerInside = true;
    cancelAutoCollapse();
  }

  function pointerOut() {
    pointerInside = false;
    scheduleAutoCollapse();
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: window height
  // ---------------------------------------------------------------------------------------------

  function scheduleFit() {
    requestAnimationFrame(fitFullHeight);
  }

  // The setup view stretches to the window, so its scroll height never falls below the window's.
  // Laid out at its own height for one read, it gives its content's (border box, unrounded).
  function ownHeight(view) {
    const scrolled = view.scrollTop;
    view.classList.add('fit-measure');
    const height = view.getBoundingClientRect().height;
    view.classList.remove('fit-measure');
    view.scrollTop = scrolled;
    return height;
  }

  function fitFullHeight() {
    if (!isApp || !isFullMode()) return;
    const view = isOnboarding() ? $('onboarding') : $('dash');
    const borders = view.offsetHeight - view.clientHeight;
    let content;
    if (view === $('dash')) {
      const panel = view.querySelector('.panel.active');
      content =
        view.querySelector('header').getBoundingClientRect().height +
        view.querySelector('.tabs').getBoundingClientRect().height +
        (panel ? panel.scrollHeight : 0);
    } else {
      content = ownHeight(view) - borders;
    }
    const height = Math.min(FIT_MAX, Math.max(FIT_MIN, Math.ceil(content + borders)));
    if (Math.abs(height - lastFullHeight) < 2) return;
    lastFullHeight = height;
    invoke('fit_window_height', { height }).catch(() => {
      // A newer height sent meanwhile stays; only this one is forgotten.
      if (lastFullHeight === height) lastFullHeight = 0;
    });
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: display settings
  // ---------------------------------------------------------------------------------------------

  function settings(persist = false) {
    const shell = $('shell');
    for (const button of all('#segHud button')) {
      const on = button.dataset.v === opacity;
      shell.classList.toggle('hud-' + button.dataset.v, on);
      mark(button, on);
    }
    updateHudPreview();
    for (const button of all('#segCollapse button')) {
      mark(button, Number(button.dataset.v) * 1000 === autoCollapseMs);
    }
    put('setBottomMarginVal', $('setBottomMargin').value + 'px');
    scheduleAutoCollapse();
    if (persist && native) {
      invoke('update_tray_settings', {
        snapEnabled: $('setSnap').checked,
        bottomCenterMargin: Number($('setBottomMargin').value),
        autoCollapseSec: autoCollapseMs / 1000,
        hudOpacity: opacity,
      }).catch(() => report(SAVE_FAILED));
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: listeners
  // ---------------------------------------------------------------------------------------------

  function onDragPress(event) {
    if (!native || event.button !== 0 || event.detail >= 2) return;
    if (event.target instanceof Element && event.target.closest('button')) return;
    invoke('start_drag', {}).catch(ignore);
  }

  function onKeyDown(event) {
    if (isApp) {
      if (pointerInside) cancelAutoCollapse();
      else scheduleAutoCollapse();
      nudge(event);
    }
    if (event.key === 'Escape' && !event.repeat) {
      if (isOnboarding() || !isFullMode() || isField(document.activeElement)) return;
      event.preventDefault();
      applyMode(true, true);
    }
  }

  function nudge(event) {
    const direction = Object.hasOwn(NUDGE_KEYS, event.key) ? NUDGE_KEYS[event.key] : null;
    if (!direction) return;
    if (isField(document.activeElement)) return;
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    const step = event.shiftKey ? 1 : 8;
    invoke('nudge_window', { dx: direction[0] * step, dy: direction[1] * step }).catch(ignore);
  }

  function selectTab(tab) {
    for (const element of all('.tab, .panel')) element.classList.remove('active');
    tab.classList.add('active');
    const panel = $('tab-' + tab.dataset.tab);
    if (panel) panel.classList.add('active');
    scheduleFit();
  }

  function listen() {
    if (isApp) {
      const root = document.documentElement;
      root.addEventListener('mouseenter', pointerIn);
      root.addEventListener('mouseleave', pointerOut);
      document.addEventListener('mouseout', (event) => {
        if (!event.relatedTarget) pointerOut();
      });
      for (const name of ['mousemove', 'mousedown', 'wheel']) {
        window.addEventListener(name, pointerIn, { passive: true });
      }
      window.addEventListener('blur', () => {
        if (!pointerInside) scheduleAutoCollapse();
      });
      document.addEventListener('visibilitychange', () => {
        if (document.hidden) cancelAutoCollapse();
        else if (!pointerInside) scheduleAutoCollapse();
      });
    }
    document.addEventListener('keydown', onKeyDown);

    document.querySelector('#dash header').addEventListener('mousedown', onDragPress);
    $('hud').addEventListener('mousedown', onDragPress);
    $('hud').addEventListener('dblclick', (event) => {
      if (event.target instanceof Element && event.target.closest('button')) return;
      applyMode(false, true);
    });

    click('btnMode', () => applyMode(true, true));
    click('hExpand', () => applyMode(false, true));
    const hideWindow = () => {
      if (native) invoke('hide_window', {}).catch(ignore);
    };
    click('btnHide', hideWindow);
    click('hHide', hideWindow);

    for (const tab of all('.tab')) tab.addEventListener('click', () => selectTab(tab));

    for (const button of all('#segHud button')) {
      button.addEventListener('click', () => {
        opacity = button.dataset.v;
        settings(true);
      });
    }
    for (const button of all('#segCollapse button')) {
      button.addEventListener('click', () => {
        autoCollapseMs = Number(button.dataset.v) * 1000;
        settings(true);
      });
    }
    const slider = $('setBottomMargin');
    slider.addEventListener('input', () => put('setBottomMarginVal', slider.value + 'px'));
    slider.addEventListener('change', () => settings(true));
    $('setSnap').addEventListener('change', () => settings(true));
  }

  function onSnapEvent(payload) {
    $('setSnap').checked = !!payload;
  }

  function onModeEvent(payload) {
    const mini = !!(payload && payload.mini);
    if (isOnboarding()) {
      if (mini) applyMode(false, true);
      return;
    }
    applyMode(mini, false);
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: start
  // ---------------------------------------------------------------------------------------------

  function writeProductTexts() {
    document.title = 'VARNO';
    document.querySelector('.brand-name').textContent = 'VARNO';
    document.querySelector('.version').textContent = version;
    $('hud').setAttribute('aria-label', 'VARNO 작게 보기');
    $('dash').setAttribute('aria-label', 'VARNO 크게 보기');
    put('connBanner', 'VARNO 연결이 끊겼어요. 다시 연결 중이에요.');
    document.querySelector('.ob-sub').textContent = 'VARNO 실행에 필요한 것을 확인해요.';
  }

  function observeSizes() {
    if (!isApp || typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => scheduleFit());
    for (const element of all('.panel, .ob-step')) observer.observe(element);
  }

  async function bootstrap() {
    settings();
    render();
    const firstRun = read(ONBOARD_KEY) !== '1';
    if (firstRun) openSetup();
    else applyMode(query.get('mode') === 'mini', false);

    if (native) {
      subscribe('zok://snap', onSnapEvent);
      subscribe('zok://mode', onModeEvent);
      let state = null;
      try {
        state = await invoke('get_tray_ui_state', {});
      } catch {
        report(LOAD_FAILED);
      }
      if (state && typeof state === 'object') {
        $('setSnap').checked = !!state.snap_enabled;
        // The slider settles a stored value on its nearest allowed step.
        $('setBottomMargin').value = String(state.bottom_center_margin);
        autoCollapseMs = Number(state.auto_collapse_sec) * 1000;
        opacity = String(state.hud_opacity);
        settings();
        if (!firstRun && state.mini === true) applyMode(true, false);
      }
    }

    if (isDemo) loadDemoData();
    checkEnvironment();
    connect();
  }

  // ---------------------------------------------------------------------------------------------
  // Connection to the daemon
  // ---------------------------------------------------------------------------------------------

  // The daemon token outside the application; the app asks the native side at every attempt.
  let token = query.get('token') || '';

  // Not yet: the connection attempt (address, stream ticket, event stream, back-off).
  function connect() {}

  // Not yet: the canned snapshot of the demo mode.
  function loadDemoData() {}

  // ---------------------------------------------------------------------------------------------
  // Figures
  // ---------------------------------------------------------------------------------------------

  function render() {
    if (isFullMode()) scheduleFit();
    drawFigures();
  }

  // Not yet: savings, dots, pause buttons, notices and run lists.
  function drawFigures() {}

  function updateHudPreview() {
    const preview = $('hudPreview');
    preview.className = 'hud-preview';
    // The style comes from the settings file and may be any text; a class name holds no blanks.
    const look = 'hud-' + opacity;
    if (!/\s/.test(look)) preview.classList.add(look);
    const dot = preview.querySelector('.dot');
    dot.className = $('hudDot').className;
    dot.style.background = $('hudDot').style.background;
    put('hudPreviewText', $('hudText').textContent);
    put('hudPreviewMetric', $('hudMetric').textContent);
  }

  // ---------------------------------------------------------------------------------------------
  // First-run setup
  // ---------------------------------------------------------------------------------------------

  const ONBOARD_KEY = 'zok_onboarded_v1';

  function step(n) {
    scheduleFit();
    for (const element of all('.ob-step')) {
      element.classList.toggle('active', Number(element.dataset.step) === n);
    }
    all('.ob-progress > *').forEach((bar, index) => bar.classList.toggle('on', index < n));
  }

  function openSetup() {
    $('shell').classList.add('onboarding-open');
    applyMode(false, true);
    step(1);
  }

  // Not yet: the environment check and install.
  async function checkEnvironment(install = false) {}

  function listenSetup() {
    click('obStart', () => {
      save(ONBOARD_KEY, '1');
      $('shell').classList.remove('onboarding-open');
      applyMode(true, true);
    });
  }

  // ---------------------------------------------------------------------------------------------
  // Script start
  // ---------------------------------------------------------------------------------------------

  writeProductTexts();
  observeSizes();
  listen();
  listenSetup();
  bootstrap();
})();
