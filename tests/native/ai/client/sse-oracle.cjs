// Outside readers of the chat mock's streams, run by tst_aimodelclient:
//   parse <file>       events of the file as eventsource-parser reads them,
//                      fed in pieces of 7 bytes, one JSON line per data payload
//   chat <base URL>    a streamed chat completion through the OpenAI client,
//                      printed as {content, reasoning, toolCalls, finishReason}
// Modules come from the npm test data folder ($TESSARY_NPM_MODULES).
'use strict';
const path = require('path');
const fs = require('fs');
const modules = process.env.TESSARY_NPM_MODULES;
const load = (name) => require(path.join(modules, name));

async function parse(file) {
  const { createParser } = load('eventsource-parser');
  const out = [];
  const parser = createParser({ onEvent: (event) => out.push(event.data) });
  const bytes = fs.readFileSync(file);
  const decoder = new TextDecoder('utf-8');
  for (let i = 0; i < bytes.length; i += 7)
    parser.feed(decoder.decode(bytes.subarray(i, i + 7), { stream: true }));
  parser.feed(decoder.decode());
  for (const data of out) process.stdout.write(JSON.stringify(data) + '\n');
}

async function chat(baseURL) {
  const { OpenAI } = load('openai');
  const client = new OpenAI({ baseURL, apiKey: 'sk-oracle', maxRetries: 0 });
  const stream = await client.chat.completions.create({
    model: 'deepseek-flash', stream: true, messages: [{ role: 'user', content: 'hi' }],
  });
  let content = '';
  let reasoning = '';
  let finishReason = null;
  const calls = [];
  for await (const chunk of stream) {
    const choice = chunk.choices && chunk.choices[0];
    if (!choice) continue;
    const delta = choice.delta || {};
    content += delta.content || '';
    reasoning += delta.reasoning_content || '';
    for (const part of delta.tool_calls || []) {
      const call = calls[part.index] || (calls[part.index] = { id: '', name: '', arguments: '' });
      if (part.id) call.id = part.id;
      if (part.function && part.function.name) call.name = part.function.name;
      if (part.function && part.function.arguments) call.arguments += part.function.arguments;
    }
    if (choice.finish_reason) finishReason = choice.finish_reason;
  }
  process.stdout.write(JSON.stringify({ content, reasoning, toolCalls: calls, finishReason }) + '\n');
}

const [mode, argument] = process.argv.slice(2);
(mode === 'parse' ? parse(argument) : chat(argument)).catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
