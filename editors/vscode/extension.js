// Starts corvane-run --dap for the launch configurations, honouring "runner"
// (the path of corvane-run when it is not on PATH); an attach configuration
// connects to the Corvane window's debug port on this machine, with the
// window's token. For box scripts (language corvane-script, never every
// JavaScript file) it starts the language server, corvane-run --lsp.
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function startLanguageServer(context) {
  const settings = vscode.workspace.getConfiguration('corvane');
  if (!settings.get('languageServer.enable', true)) return;
  const server = { command: settings.get('runner', 'corvane-run'), args: ['--lsp'] };
  client = new LanguageClient('corvane', 'Corvane box scripts', server, {
    documentSelector: [{ language: 'corvane-script' }],
  });
  client.start().catch((err) => {
    vscode.window.showWarningMessage(`Corvane: cannot start ${server.command} --lsp (${err.message}); set corvane.runner.`);
  });
}

class CorvaneAdapterFactory {
  createDebugAdapterDescriptor(session) {
    const config = session.configuration;
    if (config.request === 'attach') return new vscode.DebugAdapterServer(config.port, '127.0.0.1');
    return new vscode.DebugAdapterExecutable(config.runner || 'corvane-run', ['--dap']);
  }
}

// The window serves only an editor that shows its token: asked for when the
// attach configuration has none.
class CorvaneConfigurationProvider {
  async resolveDebugConfiguration(folder, config) {
    if (config.request !== 'attach' || config.token) return config;
    const token = await vscode.window.showInputBox({
      prompt: "The Corvane window's debug token (its log and status bar show it)",
      password: true,
      ignoreFocusOut: true,
    });
    if (!token) return undefined;  // cancelled: no session
    return Object.assign({}, config, { token: token.trim() });
  }
}

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('corvane', new CorvaneAdapterFactory()),
    vscode.debug.registerDebugConfigurationProvider('corvane', new CorvaneConfigurationProvider()));
  startLanguageServer(context);
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
